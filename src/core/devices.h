#pragma once

#include "db/database.h"
#include "signin.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace velmora::devices {

// The waiters' phones the restaurant trusts. A browser that opens the waiter app asks to be
// paired and is shown a short code; someone at the desk (or an admin with velmora-db)
// approves the code under a name, and the browser then collects a long random token, which
// it sends as a cookie with every request. The database keeps only the SHA-256 of the
// pairing secret and of the token; revoking a device removes its row, so its token names
// nothing any more. Kept in the table velmora_devices, no part of the restaurant's own
// schema; the waiters' PINs and sign-in tries beside it (pins.h, signin.h).

inline const QString tablesName = QStringLiteral(
    "the paired devices and the waiters' PINs (tables velmora_devices, velmora_pins, "
    "velmora_pin_tries)");

// How long a code may be approved, and how long an approved browser has to collect its token.
inline constexpr std::chrono::minutes codeLifetime{10};
// Codes waiting for approval at once: from one address, and in all.
inline constexpr int pendingPerAddress = 3;
inline constexpr int pendingInAll = 30;
// A device's name, as the desk shows it.
inline constexpr int nameLength = 50;

// Creates the three tables when missing; safe to run again.
void ensureTables(db::Db& db);
bool hasTables(db::Db& db);

// A new pairing, as the browser gets it: the code it shows, and the secret it keeps (in a
// cookie) to collect its token once the code was approved.
struct Pairing {
    QString code;
    QByteArray secret;
    qint64 expires = 0; // seconds since the epoch
};
// Starts a pairing for a browser at `address` that says it is `browser` (its User-Agent).
// Throws Busy when that address, or everyone together, already waits with too many codes.
Pairing startPairing(db::Db& db, const QString& address, const QString& browser);

// Too many pairings wait for approval; the message is Georgian.
class Busy : public Error {
public:
    using Error::Error;
};

// What a browser holding a pairing secret learns when it asks.
struct Collected {
    enum class State {
        Unknown,  // no such pairing (expired, revoked, never started)
        Waiting,  // the code is not approved yet
        Approved, // approved: `token` is the device's token, given out this once
    };
    State state = State::Unknown;
    QString code;
    QString name;         // the device's name, once approved
    QByteArray token;     // once approved
    qint64 expires = 0;   // of the code while waiting
};
Collected collect(db::Db& db, const QByteArray& secret);

// A code waiting for approval.
struct Pending {
    QString code;
    QString address;
    QString browser;
    qint64 started = 0;
    qint64 expires = 0;
};
std::vector<Pending> pending(db::Db& db);

// A device approved under a name.
struct Paired {
    int id = 0;
    QString name;
    QString address;  // where it paired from
    QString browser;
    qint64 approved = 0;  // first seen: when it was approved
    qint64 lastSeen = 0;  // 0 until it collected its token; then within lastSeenEvery
    QString waiter;       // the waiter signed in on it now, if any
};
std::vector<Paired> paired(db::Db& db);

// Approves a waiting code under a name (blanks around it dropped). Throws velmora::Error
// with a Georgian message for a code that waits no more, a blank or too long name, or a name
// another device has.
void approve(db::Db& db, const QString& code, const QString& name);
// Removes a paired device (its token names nothing from now on); false when no device has
// that name.
bool revoke(db::Db& db, const QString& name);
bool revoke(db::Db& db, int id);

// How long a waiter stays signed in on a device (signin.h).
inline constexpr std::chrono::hours signInLifetime{12};

// How often a device's "last seen" is written at most.
inline constexpr std::chrono::minutes lastSeenEvery{5};

// A paired device as the service sees it on a request.
struct Device {
    int id = 0;
    QString name;
    std::optional<signin::Waiter> waiter; // signed in on it now (signin::current)
};
// The device whose token this is, with its waiter, in one read; nothing for an unknown or
// revoked one. Writes its last seen at most once per lastSeenEvery.
std::optional<Device> byToken(db::Db& db, const QByteArray& token);
// The IDs of the devices paired now (those that collected their token).
std::set<int> pairedIds(db::Db& db);

} // namespace velmora::devices
