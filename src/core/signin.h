#pragma once

#include "db/database.h"

#include <QString>

#include <chrono>
#include <optional>

namespace velmora::signin {

// A waiter signed in on a paired phone (devices.h): the phone then acts in his name until he
// signs out, another waiter signs in on it, or devices::signInLifetime passes. A waiter with
// a PIN (pins.h) signs in with it; five wrong PINs lock that waiter on that device for five
// minutes. The device's row keeps who is signed in; velmora_pin_tries the wrong tries.

inline constexpr int triesBeforeLock = 5;
inline constexpr std::chrono::minutes lockFor{5};

struct Waiter {
    int id = 0;
    QString name;
};

// The waiter signed in on the device now; nothing when none is, or his time is up.
std::optional<Waiter> current(db::Db& db, int deviceId);

// The part of a sign-in that only reads: the waiter, his PIN's check (slow by design, so it
// runs before any write lock is taken) and the lock as it stood.
struct Check {
    int deviceId = 0;
    Waiter waiter;
    bool exists = false;
    bool hasPin = false;
    bool pinChecked = false; // not while the waiter was locked on the device
    bool pinMatches = false;
    qint64 lockedUntil = 0;
};
Check check(db::Db& db, int deviceId, int waiterId, const QString& pin);

struct Result {
    enum class Kind { SignedIn, WrongPin, Locked, NoSuchWaiter };
    Kind kind = Kind::NoSuchWaiter;
    Waiter waiter;
    int triesLeft = 0;   // after a wrong PIN
    int secondsLeft = 0; // of a lock
    QString message;     // Georgian, for all but SignedIn
};
// The writing part, in a transaction of its own: the tries counted (or the lock taken), or
// the waiter signed in on the device.
Result record(db::Db& db, const Check& check);

// Signs the device's waiter out.
void signOut(db::Db& db, int deviceId);

// Whether a device with `actor` signed in may act on a table held by `holder` (the name a
// table row carries): the holder is the actor, or no waiter of that name has a PIN. A table
// handed to a colleague at the desk is his from then on.
bool mayServe(db::Db& db, const std::optional<Waiter>& actor, const QString& holder);

// The Georgian messages of refusals.
QString notSignedInMessage();
QString notYoursMessage(const QString& holder);
QString onlyYourNameMessage();

} // namespace velmora::signin
