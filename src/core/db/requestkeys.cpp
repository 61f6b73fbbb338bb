#include "db/requestkeys.h"

#include "db/query.h"
#include "db/schema.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

#include <atomic>

namespace velmora::db {

namespace {

const QString keyTable = QStringLiteral("velmora_requests");
const QString answerTable = QStringLiteral("velmora_answers");

// When this process last removed the expired records (seconds since the epoch).
std::atomic<qint64> lastSweep{0};
constexpr qint64 sweepEvery = 60;
// Whether the table was seen; looked for again until it is.
std::atomic<bool> tableSeen{false};

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

constexpr qint64 lifetime =
    std::chrono::duration_cast<std::chrono::seconds>(requestKeyLifetime).count();

qint64 cutoff(qint64 now) {
    return now - lifetime;
}

// The column "headers" holds a kept answer's headers as "Name: value\r\n" lines, the form every
// version of the service writes and reads: rows kept by an earlier version are given again as
// they were, and an earlier version sharing the database reads the rows of this one.
QString headerLines(const KeptAnswer& answer) {
    QByteArray lines;
    if (!answer.contentEncoding.isEmpty())
        lines += "Content-Encoding: " + answer.contentEncoding + "\r\n";
    if (!answer.contentType.isEmpty())
        lines += "Content-Type: " + answer.contentType + "\r\n";
    return QString::fromUtf8(lines);
}

void readHeaderLines(const QByteArray& lines, KeptAnswer& answer) {
    for (QByteArray line : lines.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name(line.constData(), colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            answer.contentType = value;
        else if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            answer.contentEncoding = value;
    }
}

void requireTable(Db& db) {
    if (tableSeen.load())
        return;
    if (!hasRequestKeys(db))
        throw DbError(QStringLiteral("მონაცემთა ბაზას მოთხოვნების გასაღებების ცხრილი აკლია "
                                     "(velmora_requests, velmora_answers). The owner adds it "
                                     "with: velmora-db upgrade"));
    tableSeen = true;
}

// Seconds until a key made at `made` expires, at least one.
int secondsUntilExpired(qint64 made, qint64 now) {
    return int(std::max<qint64>(1, made + lifetime - now));
}

void forgetKey(Db& db, const QString& key) {
    Query(db, QStringLiteral("DELETE FROM %1 WHERE idemkey = :k").arg(keyTable))
        .bindText(QStringLiteral("k"), key)
        .exec();
}

// A key this transaction has just made its own, checked against the bounds (which count it):
// over them it goes again and the claim is refused.
KeyClaim bounded(Db& db, const QString& key, const QString& client, const KeyBounds& bounds,
                 qint64 now) {
    KeyClaim refused;
    refused.kind = KeyClaim::Kind::Refused;
    Query own(db, QStringLiteral("SELECT COUNT(*), MIN(made) FROM %1 WHERE client = :c AND "
                                 "made >= :cut")
                      .arg(keyTable));
    own.bindText(QStringLiteral("c"), client).bind(QStringLiteral("cut"), cutoff(now)).exec();
    if (own.integer(0) > bounds.perClient) {
        forgetKey(db, key);
        refused.retryAfter = secondsUntilExpired(own.value(1).toLongLong(), now);
        return refused;
    }
    const auto total = [&] {
        Query all(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(keyTable));
        all.exec();
        return all.integer(0);
    };
    if (total() <= bounds.total)
        return {};
    // The expired ones go first.
    removeExpiredRequestKeys(db);
    if (total() <= bounds.total)
        return {};
    forgetKey(db, key);
    Query oldest(db, QStringLiteral("SELECT MIN(made) FROM %1").arg(keyTable));
    oldest.exec();
    refused.retryAfter = secondsUntilExpired(oldest.value(0).toLongLong(), now);
    return refused;
}

QByteArray digestOf(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

} // namespace

void ensureRequestKeys(Db& db) {
    const QString blob =
        db.engine() == Engine::PostgreSQL ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // `body` holds the answer's body in rows of earlier versions; `answer`, when not null,
    // names the body kept in velmora_answers instead.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (idemkey VARCHAR(64) PRIMARY KEY, "
                              "fingerprint VARCHAR(64) NOT NULL, made BIGINT NOT NULL, "
                              "status INTEGER NOT NULL, headers TEXT NOT NULL, body %2 NOT NULL, "
                              "client VARCHAR(128) NOT NULL DEFAULT '', answer VARCHAR(64))")
                   .arg(keyTable, blob));
    if (!columnExists(db, keyTable, QStringLiteral("client")))
        db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN client VARCHAR(128) NOT NULL "
                                  "DEFAULT ''")
                       .arg(keyTable));
    if (!columnExists(db, keyTable, QStringLiteral("answer")))
        db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN answer VARCHAR(64)").arg(keyTable));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_made ON %1 (made)").arg(keyTable));
    db.execute(
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_client ON %1 (client, made)").arg(keyTable));
    // `made`: when a key last got this body. A body is kept while a key made since its
    // lifetime may give it again.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (digest VARCHAR(64) PRIMARY KEY, "
                              "made BIGINT NOT NULL, body %2 NOT NULL)")
                   .arg(answerTable, blob));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_made ON %1 (made)").arg(answerTable));
}

bool hasRequestKeys(Db& db) {
    return tableExists(db, keyTable) && tableExists(db, answerTable) &&
           columnExists(db, keyTable, QStringLiteral("client")) &&
           columnExists(db, keyTable, QStringLiteral("answer"));
}

KeyClaim claimRequestKey(Transaction& tx, const QString& key, const QByteArray& fingerprint,
                         const QString& client, const KeyBounds& bounds) {
    Db& db = tx.db();
    requireTable(db);
    const qint64 now = nowSeconds();
    const QString fp = QString::fromLatin1(fingerprint);
    Query insert(db, QStringLiteral("INSERT INTO %1 (idemkey, fingerprint, made, status, headers, "
                                    "body, client) VALUES (:k, :f, :m, 0, '', :b, :c) "
                                    "ON CONFLICT (idemkey) DO NOTHING")
                         .arg(keyTable));
    insert.bindText(QStringLiteral("k"), key)
        .bindText(QStringLiteral("f"), fp)
        .bind(QStringLiteral("m"), now)
        .bind(QStringLiteral("b"), QByteArray(""))
        .bindText(QStringLiteral("c"), client)
        .exec();
    if (insert.numRowsAffected() == 1)
        return bounded(db, key, client, bounds, now);

    Query kept(db, QStringLiteral("SELECT fingerprint, made, status, headers, body, answer FROM "
                                  "%1 WHERE idemkey = :k%2")
                       .arg(keyTable, db.dialect().forUpdate()));
    kept.bindText(QStringLiteral("k"), key).exec();
    if (kept.value(1).toLongLong() < cutoff(now)) {
        // An expired record not yet removed: the key starts anew.
        Query(db, QStringLiteral("UPDATE %1 SET fingerprint = :f, made = :m, status = 0, "
                                 "headers = '', body = :b, client = :c, answer = NULL "
                                 "WHERE idemkey = :k")
                      .arg(keyTable))
            .bindText(QStringLiteral("f"), fp)
            .bind(QStringLiteral("m"), now)
            .bind(QStringLiteral("b"), QByteArray(""))
            .bindText(QStringLiteral("c"), client)
            .bindText(QStringLiteral("k"), key)
            .exec();
        return bounded(db, key, client, bounds, now);
    }
    KeyClaim claim;
    if (kept.text(0) != fp) {
        claim.kind = KeyClaim::Kind::OtherWork;
        return claim;
    }
    claim.kind = KeyClaim::Kind::Answered;
    claim.answer.status = kept.integer(2);
    readHeaderLines(kept.text(3).toUtf8(), claim.answer);
    if (kept.value(5).isNull()) {
        claim.answer.body = kept.value(4).toByteArray(); // kept by an earlier version
        return claim;
    }
    Query body(db, QStringLiteral("SELECT body FROM %1 WHERE digest = :d").arg(answerTable));
    body.bindText(QStringLiteral("d"), kept.text(5)).exec();
    if (!body.hasRow())
        throw DbError(
            QStringLiteral("მოთხოვნის გასაღების (%1) შენახული პასუხი აღარ არის.").arg(key));
    claim.answer.body = body.value(0).toByteArray();
    return claim;
}

void keepAnswer(Transaction& tx, const QString& key, const KeptAnswer& answer) {
    Db& db = tx.db();
    const QString digest = QString::fromLatin1(digestOf(answer.body));
    Query(db, QStringLiteral("INSERT INTO %1 (digest, made, body) VALUES (:d, :m, :b) "
                             "ON CONFLICT (digest) DO UPDATE SET made = excluded.made")
                  .arg(answerTable))
        .bindText(QStringLiteral("d"), digest)
        .bind(QStringLiteral("m"), nowSeconds())
        .bind(QStringLiteral("b"), answer.body)
        .exec();
    Query(db, QStringLiteral("UPDATE %1 SET status = :s, headers = :h, body = :b, answer = :d "
                             "WHERE idemkey = :k")
                  .arg(keyTable))
        .bind(QStringLiteral("s"), answer.status)
        .bindText(QStringLiteral("h"), headerLines(answer))
        .bind(QStringLiteral("b"), QByteArray(""))
        .bindText(QStringLiteral("d"), digest)
        .bindText(QStringLiteral("k"), key)
        .exec();
}

void removeExpiredRequestKeysNow(Db& db) {
    const qint64 now = nowSeconds();
    qint64 swept = lastSweep.load();
    if (now - swept < sweepEvery || !lastSweep.compare_exchange_strong(swept, now))
        return;
    try {
        removeExpiredRequestKeys(db);
    } catch (const Unavailable&) {
        throw;
    } catch (const Error&) {
        // Another process removing the same rows at the same moment, say: they go next time.
    }
}

int removeExpiredRequestKeys(Db& db) {
    const qint64 cut = cutoff(nowSeconds());
    Query q(db, QStringLiteral("DELETE FROM %1 WHERE made < :cut").arg(keyTable));
    q.bind(QStringLiteral("cut"), cut).exec();
    const int removed = q.numRowsAffected();
    // Every key that got a body was made before the body's time (the time of the last key that
    // got it): once that is past the lifetime, no key gives the body again.
    Query(db, QStringLiteral("DELETE FROM %1 WHERE made < :cut").arg(answerTable))
        .bind(QStringLiteral("cut"), cut)
        .exec();
    return removed;
}

} // namespace velmora::db
