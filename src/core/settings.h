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

// The number of tables the floor can have.
inline constexpr int maxTables = 999;
inline const QString tablesRefused =
    QStringLiteral("მაგიდების რაოდენობა უნდა იყოს მთელი რიცხვი 1-დან 999-მდე.");
inline const QString percentRefused =
    QStringLiteral("მომსახურეობის % უნდა იყოს რიცხვი, არანაკლებ 0-ისა.");

// Stores the number of tables and the service percentage as typed on the settings page: the
// tables a whole number from 1 to maxTables, the percentage a number (system decimal
// separator) of at least 0. Anything else is refused (velmora::Error) and nothing is stored.
// In the same transaction the free rows of tables past the new count are removed
// (orders::dropFreeTablesPast); returns the occupied tables past it, which stay until they are
// cleared, in number order.
std::vector<int> save(db::Db& db, const QString& tables, const QString& percent);

// Sets the order-number counter back to 0: the next order gets 1, or the first number that
// no occupied table holds (orders::allocateOrderNumber).
void resetOrderCounter(db::Db& db);
// Every row of Parametres, in key order (a sound database has exactly one).
std::vector<Settings> readAll(db::Db& db);

} // namespace velmora::settings
