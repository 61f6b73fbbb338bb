#pragma once

#include "db/database.h"

#include <QString>
#include <vector>

namespace velmora::settings {

// The settings row of Parametres. A database without the row reads as all zeros and empty
// texts.
struct Settings {
    int id = 0;
    int tables = 0;          // Tables: number of tables in the restaurant
    int inctb = 0;           // last order number issued
    double momsaxureoba = 0; // service charge, percent
    QString dawesebuleba;    // the establishment's name
    QString command;         // COMMAND: the fiscal printer's command file
    QString answer;          // ANSWER: the fiscal printer's answer file
};

Settings read(db::Db& db);
// Every row of Parametres, in key order (a sound database has exactly one).
std::vector<Settings> readAll(db::Db& db);

} // namespace velmora::settings
