#pragma once

#include "db/transaction.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace velmora::db {

// The service's record of requests that carried an Idempotency-Key: the key, a fingerprint
// of the request, and the answer it got, written in the transaction of the request's own
// writes. A request repeated with its key (a lost answer sent again by the device, the
// browser or a proxy) gets that answer again instead of writing twice. Kept in the table
// velmora_requests, which is no part of the restaurant's own schema.

inline const QString requestKeysName = QStringLiteral("the request keys (table velmora_requests)");

// How long a key is kept.
inline constexpr std::chrono::hours requestKeyLifetime{24};

// Creates the table and its index when missing; safe to run again.
void ensureRequestKeys(Db& db);
bool hasRequestKeys(Db& db);

// An answer as it was given: its status, its body and the two headers a write's answer
// carries (empty when it had none).
struct KeptAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray contentEncoding;
    QByteArray body;
};

struct KeyClaim {
    enum class Kind {
        New,       // the key is this transaction's now: do the work, then keepAnswer()
        Answered,  // the same request was answered before: `answer` is what it got
        OtherWork, // the key was used for another request
    };
    Kind kind = Kind::New;
    KeptAnswer answer;
};

// Claims `key` for the request with `fingerprint` in `tx`. A key that another transaction
// holds uncommitted waits for it (PostgreSQL) or cannot be held at all (SQLite's one writer);
// a key whose record is older than requestKeyLifetime counts as new. Throws DbError naming
// `velmora-db upgrade` when the table is missing.
KeyClaim claimRequestKey(Transaction& tx, const QString& key, const QByteArray& fingerprint);
// Stores the answer of a request whose key this transaction claimed.
void keepAnswer(Transaction& tx, const QString& key, const KeptAnswer& answer);
// Removes the records older than requestKeyLifetime; returns how many went.
int removeExpiredRequestKeys(Db& db);
// The same, outside any transaction and at most once a minute per process; a failure other
// than the database being unavailable is left for the next time.
void removeExpiredRequestKeysNow(Db& db);

} // namespace velmora::db
