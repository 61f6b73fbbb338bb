#pragma once

#include "db/transaction.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace velmora::db {

// The service's record of requests that carried an Idempotency-Key: the key, the client that
// sent it, a fingerprint of the request, and the answer it got, written in the transaction of
// the request's own writes. A request repeated with its key (a lost answer sent again by the
// device, the browser or a proxy) gets that answer again instead of writing twice. Kept in the
// table velmora_requests; the answers' bodies are kept once each in velmora_answers, by the
// SHA-256 of the body, however many keys got the same one. Neither is part of the
// restaurant's own schema.

inline const QString requestKeysName =
    QStringLiteral("the request keys (tables velmora_requests and velmora_answers)");

// How long a key is kept.
inline constexpr std::chrono::hours requestKeyLifetime{24};

// Creates the tables, columns and indexes that are missing (an earlier version's table gets
// the columns `client` and `answer`; its rows stay as they are); safe to run again.
void ensureRequestKeys(Db& db);
// Whether all of them are there.
bool hasRequestKeys(Db& db);

// How many keys are kept, each for requestKeyLifetime: of one client, and of all.
struct KeyBounds {
    int perClient = 2000;
    int total = 50000;
};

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
        Refused,   // a new key over the bounds: nothing was kept; try again after `retryAfter`
    };
    Kind kind = Kind::New;
    KeptAnswer answer;
    int retryAfter = 0; // seconds, when refused: until the oldest key in the way expires
};

// Claims `key` of `client` for the request with `fingerprint` in `tx`. A key that another
// transaction holds uncommitted waits for it (PostgreSQL) or cannot be held at all (SQLite's
// one writer); a key whose record is older than requestKeyLifetime counts as new. A new key is
// refused when the client has `bounds.perClient` keys already, or all clients `bounds.total`
// once the expired ones are gone. A key already answered is given again whatever the bounds.
// Throws DbError naming `velmora-db upgrade` when a table or column is missing.
KeyClaim claimRequestKey(Transaction& tx, const QString& key, const QByteArray& fingerprint,
                         const QString& client, const KeyBounds& bounds);
// Stores the answer of a request whose key this transaction claimed; its body once, however
// many keys got the same body.
void keepAnswer(Transaction& tx, const QString& key, const KeptAnswer& answer);
// Removes the records older than requestKeyLifetime, and the bodies no kept key can give
// again; returns how many records went.
int removeExpiredRequestKeys(Db& db);
// The same, outside any transaction and at most once a minute per process; a failure other
// than the database being unavailable is left for the next time.
void removeExpiredRequestKeysNow(Db& db);

} // namespace velmora::db
