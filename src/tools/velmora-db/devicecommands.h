#pragma once

#include "db/database.h"

#include <QString>
#include <QTextStream>

#include <functional>

namespace velmora::tools {

// velmora-db devices and waiters: the owner's commands for the waiters' phones and PINs,
// through the core (devices.h, pins.h). Each refuses a database without the tables and
// says to upgrade it; the core's refusals are Georgian and pass through as they are.

// devices list: the codes waiting for approval, then the paired devices.
void listDevices(db::Db& db, QTextStream& out);
// devices approve: approves a waiting code under a name.
void approveDevice(db::Db& db, const QString& code, const QString& name, QTextStream& out);
// devices revoke: removes the paired device of that name; throws when there is none.
void revokeDevice(db::Db& db, const QString& name, QTextStream& out);
// waiters pin: sets the PIN of the waiter of that name to the one `readPin` gives (asked once
// the name is known), or removes it when `clear`. A name that no waiter, or several, have is
// refused.
void setWaiterPin(db::Db& db, const QString& waiter, bool clear,
                  const std::function<QString()>& readPin, QTextStream& out);

// Reads a PIN as one line from standard input, without echo when it is a terminal (asking
// for it on `prompt` there).
QString readPin(QTextStream& prompt);

} // namespace velmora::tools
