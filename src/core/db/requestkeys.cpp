#include "db/requestkeys.h"

#include "db/query.h"
#include "db/schema.h"

#include <QDateTime>

#include <atomic>

namespace velmora::db {

namespace {

const QString keyTable = QStringLiteral("velmora_requests");

// When this process last removed the expired records (seconds since the epoch).
std::atomic<qint64> lastSweep{0};
constexpr qint64 sweepEvery = 60;
// Whether the table was seen; looked for again until it is.
std::atomic<bool> tableSeen{false};

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

qint64 cutoff(qint64 now) {
    return now - std::chrono::duration_cast<std::chrono::seconds>(requestKeyLifetime).count();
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
                                     "(velmora_requests). The owner adds it with: velmora-db "
                                     "upgrade"));
    tableSeen = true;
}

} // namespace

void ensureRequestKeys(Db& db) {
    const bool pg = db.engine() == Engine::PostgreSQL;
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (idemkey VARCHAR(64) PRIMARY KEY, "
                              "fingerprint VARCHAR(64) NOT NULL, made BIGINT NOT NULL, "
                              "status INTEGER NOT NULL, headers TEXT NOT NULL, body %2 NOT NULL)")
                   .arg(keyTable, pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_made ON %1 (made)").arg(keyTable));
}

bool hasRequestKeys(Db& db) {
    return tableExists(db, keyTable);
}

KeyClaim claimRequestKey(Transaction& tx, const QString& key, const QByteArray& fingerprint) {
    Db& db = tx.db();
    requireTable(db);
    const qint64 now = nowSeconds();
    const QString fp = QString::fromLatin1(fingerprint);
    Query insert(db, QStringLiteral("INSERT INTO %1 (idemkey, fingerprint, made, status, headers, "
                                    "body) VALUES (:k, :f, :m, 0, '', :b) "
                                    "ON CONFLICT (idemkey) DO NOTHING")
                         .arg(keyTable));
    insert.bindText(QStringLiteral("k"), key)
        .bindText(QStringLiteral("f"), fp)
        .bind(QStringLiteral("m"), now)
        .bind(QStringLiteral("b"), QByteArray(""))
        .exec();
    if (insert.numRowsAffected() == 1)
        return {};

    Query kept(db, QStringLiteral("SELECT fingerprint, made, status, headers, body FROM %1 "
                                  "WHERE idemkey = :k%2")
                       .arg(keyTable, db.dialect().forUpdate()));
    kept.bindText(QStringLiteral("k"), key).exec();
    if (kept.value(1).toLongLong() < cutoff(now)) {
        // An expired record not yet removed: the key starts anew.
        Query(db, QStringLiteral("UPDATE %1 SET fingerprint = :f, made = :m, status = 0, "
                                 "headers = '', body = :b WHERE idemkey = :k")
                      .arg(keyTable))
            .bindText(QStringLiteral("f"), fp)
            .bind(QStringLiteral("m"), now)
            .bind(QStringLiteral("b"), QByteArray(""))
            .bindText(QStringLiteral("k"), key)
            .exec();
        return {};
    }
    KeyClaim claim;
    if (kept.text(0) != fp) {
        claim.kind = KeyClaim::Kind::OtherWork;
        return claim;
    }
    claim.kind = KeyClaim::Kind::Answered;
    claim.answer.status = kept.integer(2);
    readHeaderLines(kept.text(3).toUtf8(), claim.answer);
    claim.answer.body = kept.value(4).toByteArray();
    return claim;
}

void keepAnswer(Transaction& tx, const QString& key, const KeptAnswer& answer) {
    Query(tx.db(), QStringLiteral("UPDATE %1 SET status = :s, headers = :h, body = :b WHERE "
                                  "idemkey = :k")
                       .arg(keyTable))
        .bind(QStringLiteral("s"), answer.status)
        .bindText(QStringLiteral("h"), headerLines(answer))
        .bind(QStringLiteral("b"), answer.body)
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
    Query q(db, QStringLiteral("DELETE FROM %1 WHERE made < :cut").arg(keyTable));
    q.bind(QStringLiteral("cut"), cutoff(nowSeconds())).exec();
    return q.numRowsAffected();
}

} // namespace velmora::db
