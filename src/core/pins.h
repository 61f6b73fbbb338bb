#pragma once

#include "db/database.h"

#include <QString>

#include <set>

namespace velmora::pins {

// The waiters' PINs: 4 to 8 digits, kept only as an Argon2id hash (secrets::hashPin) in the
// table velmora_pins (devices::ensureTables), by the waiter's ID, so that a renamed waiter
// keeps his PIN. A waiter without a PIN works on any paired phone without one.

// Whether a text is a PIN: 4 to 8 digits 0-9, nothing else.
bool isPin(const QString& text);

// Sets or replaces a waiter's PIN. Throws velmora::Error (Georgian) for a text that is no PIN
// or a waiter that does not exist.
void setPin(db::Db& db, int waiterId, const QString& pin);
// Removes a waiter's PIN; the waiter then signs in without one.
void clearPin(db::Db& db, int waiterId);
// The IDs of the waiters who have a PIN.
std::set<int> waitersWithPin(db::Db& db);
// The stored hash of a waiter's PIN; empty when he has none.
QString pinHash(db::Db& db, int waiterId);

} // namespace velmora::pins
