#include "db/changes.h"

#include "db/query.h"
#include "db/schema.h"

#include <QSqlDriver>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::db {

namespace {

// Moves whenever a change may have been committed; the stamp every cached answer carries.
std::atomic<quint64> epoch{1};

const QString counterTable = QStringLiteral("velmora_changes");
const QString counterFunction = QStringLiteral("velmora_count_change");
const QString counterTrigger = QStringLiteral("velmora_change");

// What the counter's sum belongs to: a SQLite file (its device, inode and schema version,
// which a restore into the same file moves) or a PostgreSQL server's start.
struct CounterSource {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 schema = 0;
    double serverStart = 0;
    bool operator==(const CounterSource&) const = default;
};

// The counter's sum and its source, as last read by any connection of the process.
std::mutex seenMutex;
std::optional<std::pair<qint64, CounterSource>> seen;

// The epoch that belongs to the counter's sum `count` of `source`: the same as long as
// neither moves, whichever connection asks.
quint64 epochFor(qint64 count, const CounterSource& source) {
    std::lock_guard lock(seenMutex);
    if (!seen || seen->first != count || !(seen->second == source)) {
        seen = {count, source};
        epoch.fetch_add(1);
    }
    return epoch.load();
}

// SQLite has no statement triggers: a trigger per table and kind of write, each raising the
// one row of the counter.
const QStringList& sqliteWrites() {
    static const QStringList writes = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                       QStringLiteral("DELETE")};
    return writes;
}

QString sqliteTriggerName(const Table& table, const QString& write) {
    return QStringLiteral("%1_%2_%3").arg(counterTrigger, table.name.toLower(), write.toLower());
}

bool hasSqliteCounter(Db& db) {
    QStringList names;
    for (const Table& t : tables())
        for (const QString& write : sqliteWrites())
            names << u'\'' + sqliteTriggerName(t, write) + u'\'';
    Query q(db, QStringLiteral("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
                               "AND name IN (%1)), (SELECT COUNT(*) FROM sqlite_master WHERE "
                               "type = 'table' AND name = :C)")
                    .arg(names.join(u',')));
    q.bindText(QStringLiteral("C"), counterTable).exec();
    return q.integer(0) == names.size() && q.integer(1) == 1;
}

void ensureSqliteCounter(Db& db) {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (backend INTEGER PRIMARY KEY, "
                              "n BIGINT NOT NULL)")
                   .arg(counterTable));
    // Upserts, so that a row someone deleted cannot stop the counting.
    for (const Table& t : tables())
        for (const QString& write : sqliteWrites())
            db.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN "
                                      "INSERT INTO %4 (backend, n) VALUES (0, 1) ON CONFLICT "
                                      "(backend) DO UPDATE SET n = n + 1; END")
                           .arg(sqliteTriggerName(t, write), write, t.name, counterTable));
}

} // namespace

void noteCommittedWrite(Db& db) {
    db.wroteSinceStamp_ = true;
    // With the counter, the write moved it in its own transaction; while the connection opens
    // it has written nothing yet.
    if (db.lacksChangeCounter())
        epoch.fetch_add(1);
}

bool hasChangeCounter(Db& db) {
    if (db.engine() == Engine::SQLite)
        return hasSqliteCounter(db);
    Query q(db, QStringLiteral("SELECT COUNT(*) FROM pg_trigger t JOIN pg_proc p ON p.oid = "
                               "t.tgfoid WHERE t.tgname = :T AND p.proname = :F AND "
                               "t.tgrelid IN (SELECT to_regclass(unnest(CAST(:R AS TEXT[])))) "
                               "AND to_regclass(:C) IS NOT NULL"));
    QStringList relations;
    for (const Table& t : tables())
        relations << t.name.toLower();
    q.bindText(QStringLiteral("T"), counterTrigger)
        .bindText(QStringLiteral("F"), counterFunction)
        .bindText(QStringLiteral("R"), u'{' + relations.join(u',') + u'}')
        .bindText(QStringLiteral("C"), counterTable)
        .exec();
    return q.integer(0) == int(tables().size());
}

void ensureChangeCounter(Db& db) {
    if (db.engine() == Engine::SQLite)
        return ensureSqliteCounter(db);
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (backend INTEGER PRIMARY KEY, "
                              "n BIGINT NOT NULL)")
                   .arg(counterTable));
    // One row per writing session: sessions never wait for each other's row, so the
    // triggers add no lock that could order writers differently (or deadlock them).
    db.execute(QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql "
                              "AS $body$ BEGIN "
                              "INSERT INTO %2 AS c (backend, n) VALUES (pg_backend_pid(), 1) "
                              "ON CONFLICT (backend) DO UPDATE SET n = c.n + 1; "
                              "PERFORM pg_notify('%3', ''); "
                              "RETURN NULL; END $body$")
                   .arg(counterFunction, counterTable, changeChannel));
    for (const Table& table : tables())
        db.execute(QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE "
                                  "OR TRUNCATE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %3()")
                       .arg(counterTrigger, table.name, counterFunction));
    // Sessions that have ended: their rows become one (session 0), in one statement, so the
    // sum never goes back.
    db.execute(QStringLiteral("WITH gone AS (DELETE FROM %1 WHERE backend <> 0 AND backend NOT IN "
                              "(SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL) "
                              "RETURNING n) "
                              "INSERT INTO %1 AS c (backend, n) SELECT 0, COALESCE(SUM(n), 0) "
                              "FROM gone ON CONFLICT (backend) DO UPDATE SET n = c.n + EXCLUDED.n")
                   .arg(counterTable));
}

std::optional<qint64> changeCount(Db& db) {
    Query exists(db, QStringLiteral("SELECT to_regclass(:C) IS NOT NULL"));
    exists.bindText(QStringLiteral("C"), counterTable).exec();
    const bool present = exists.integer(0) != 0;
    exists.finish();
    if (!present)
        return std::nullopt;
    Query q(db, QStringLiteral("SELECT COALESCE(SUM(n), 0) FROM %1").arg(counterTable));
    q.exec();
    return q.value(0).toLongLong();
}

void raiseChangeCountAbove(Db& db, qint64 count) {
    const std::optional<qint64> now = changeCount(db);
    if (!now || *now > count)
        return;
    // Session 0 holds the sums of ended sessions (ensureChangeCounter).
    Query(db, QStringLiteral("INSERT INTO %1 AS c (backend, n) VALUES (0, :N) ON CONFLICT "
                             "(backend) DO UPDATE SET n = c.n + EXCLUDED.n")
                  .arg(counterTable))
        .bind(QStringLiteral("N"), count - *now + 1)
        .exec();
    Query(db, QStringLiteral("SELECT pg_notify('%1', '')").arg(changeChannel)).exec();
}

std::optional<quint64> changeStamp(Db& db) {
    return db.changeStamp();
}

bool Db::announcedByTriggers() {
    return hasChangeCounter_ == 1;
}

void Db::recheckChangeCounter() {
    if (engine() == Engine::SQLite) {
        Query schema(*this, QStringLiteral("PRAGMA schema_version"));
        schemaVersion_ = schema.exec().integer(0);
    }
    hasChangeCounter_ = hasChangeCounter(*this) ? 1 : 0;
}

std::optional<quint64> Db::changeStamp() {
    if (engine() == Engine::SQLite) {
        // PRAGMA data_version moves when another connection commits, and this connection's
        // own commits are noted apart: while neither moved, nothing changed since this
        // connection last looked, and its stamp then still holds. The stamp is read for nearly
        // every request, and this is its cheap part.
        Query data(*this, QStringLiteral("PRAGMA data_version"));
        const qint64 version = data.exec().integer(0);
        data.finish();
        // Another connection's commit, or a first look that cannot tell what it missed.
        const bool seenElsewhere = dataVersion_ < 0 || version != dataVersion_;
        const bool moved = seenElsewhere || wroteSinceStamp_;
        dataVersion_ = version;
        wroteSinceStamp_ = false;
        if (!moved && lastStamp_)
            return lastStamp_;
        // Whatever fails from here on, the next look reads afresh.
        lastStamp_.reset();
        // Without the counter every connection that sees another's commit moves the epoch,
        // and so does one that looks for the first time; the process's own commits moved it
        // already (noteCommittedWrite). It moves more often than the data changes, never less.
        const bool lacked = lacksChangeCounter();
        if (lacked && seenElsewhere)
            epoch.fetch_add(1);
        if (lacked && !moved)
            return epoch.load();
        // A schema that changed under the connection (an upgrade, a copy restored into the
        // file) may have gained or lost the counter.
        Query schema(*this, QStringLiteral("PRAGMA schema_version"));
        const qint64 schemaVersion = schema.exec().integer(0);
        schema.finish();
        if (schemaVersion != schemaVersion_)
            recheckChangeCounter();
        if (!announcedByTriggers()) {
            if (!lacked) // the counter just went: what changed with it is not counted
                epoch.fetch_add(1);
            return epoch.load();
        }
        Query q(*this, QStringLiteral("SELECT COALESCE(SUM(n), 0) FROM %1").arg(counterTable));
        const qint64 count = q.exec().value(0).toLongLong();
        q.finish();
        lastStamp_ = epochFor(count, {quint64(fileDevice_), quint64(fileInode_), schemaVersion, 0});
        return lastStamp_;
    }
    if (!announcedByTriggers())
        return std::nullopt;
    Query q(*this, QStringLiteral("SELECT COALESCE(SUM(n), 0), "
                                  "EXTRACT(EPOCH FROM pg_postmaster_start_time()) FROM %1")
                       .arg(counterTable));
    q.exec();
    const qint64 count = q.value(0).toLongLong();
    const double start = q.number(1);
    q.finish();
    return epochFor(count, {0, 0, 0, start});
}

ChangeWatch::ChangeWatch(const ConnectionSettings& settings, std::chrono::milliseconds checkEvery)
    : db_(Db::open(settings)), checkEvery_(checkEvery) {
    if (db_.engine() != Engine::PostgreSQL) {
        // Changes count from now on, whenever the first reader asks.
        stamp_ = db_.changeStamp();
        return;
    }
    listen();
    sinceCheck_.start();
}

ChangeWatch::~ChangeWatch() {
    if (db_.engine() == Engine::PostgreSQL)
        db_.handle().driver()->unsubscribeFromNotification(changeChannel);
}

void ChangeWatch::listen() {
    QSqlDriver* driver = db_.handle().driver();
    if (!driver->subscribeToNotification(changeChannel))
        throw DbError(
            QStringLiteral("%1: cannot listen for changes.").arg(db_.settings().describe()));
    QObject::connect(driver, &QSqlDriver::notification, &context_,
                     [flag = notified_](const QString& channel) {
                         if (channel == changeChannel)
                             flag->store(true);
                     });
    listening_ = db_.handle().connectionName();
}

void ChangeWatch::checkConnection() {
    if (sinceCheck_.isValid() && sinceCheck_.elapsed() < checkEvery_.count())
        return;
    sinceCheck_.start();
    // A lost connection is opened again by the query itself.
    db_.ensureUsable();
    Query(db_, QStringLiteral("SELECT 1")).exec();
    if (db_.handle().connectionName() != listening_) {
        listen();
        notified_->store(true);
    }
}

void ChangeWatch::look() {
    if (db_.engine() == Engine::PostgreSQL) {
        checkConnection();
        if (notified_->exchange(false))
            ++seen_;
        return;
    }
    // The change stamp, not PRAGMA data_version alone, which moves with every commit of
    // another connection, also one that only touched the service's own tables (a phone's
    // request key or sign-in). It costs that one PRAGMA while nothing was committed.
    const std::optional<quint64> stamp = db_.changeStamp();
    if (stamp != stamp_) {
        stamp_ = stamp;
        ++seen_;
    }
}

bool ChangeWatch::Reader::changed() {
    watch_->look();
    const bool news = read_ != watch_->seen_;
    read_ = watch_->seen_;
    return news;
}

bool ChangeWatch::Reader::pending() {
    watch_->look();
    return read_ != watch_->seen_;
}

void ChangeWatch::Reader::catchUp() {
    watch_->look();
    read_ = watch_->seen_;
}

} // namespace velmora::db
