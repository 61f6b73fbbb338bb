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

// Adds an active waiter and returns his key. Names are not checked for repeats. A blank name,
// or one longer than an order's waiter column takes, is refused (velmora::Error).
int add(db::Db& db, const QString& name);

// Stores a waiter's name and state (active or passive), refused like add() for the name and
// for any other state. Orders already placed keep the name they were placed with.
void update(db::Db& db, const Waiter& waiter);

} // namespace velmora::waiters
