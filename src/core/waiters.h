#pragma once

#include "db/database.h"

#include <QString>
#include <vector>

namespace velmora::waiters {

// Texts of OFICIANTI.mdgomareoba.
inline const QString active = QStringLiteral("აქტიური");
inline const QString passive = QStringLiteral("პასიური");

struct Waiter {
    int id = 0;
    QString oficianti;   // the name lines and tables refer to
    QString mdgomareoba; // active or passive
};

// Every waiter, active and passive, in key order.
std::vector<Waiter> all(db::Db& db);

} // namespace velmora::waiters
