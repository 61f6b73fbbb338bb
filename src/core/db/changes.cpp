#include "db/changes.h"

#include "db/query.h"
#include "db/schema.h"

#include <QSqlDriver>

#include <atomic>
#include <mutex>

namespace velmora::db {

namespace {

// Moves whenever a change may have been committed; the stamp every cached answer carries.
std::atomic<quint64> epoch{1};

const QString counterTable = QStringLiteral("velmora_changes");
const QString counterFunction = QStringLiteral("velmora_count_change");
const QString counterTrigger = QStringLiteral("velmora_change");

// The counter's sum and the server's start, as last read by any connection of the process.
std::mutex serverMutex;
qint64 serverCount = -1;
double serverStart = -1;

} // namespace

void noteCommittedWrite() {
    epoch.fetch_add(1);
}

bool hasChangeCounter(Db& db) {
    if (db.engine() != Engine::PostgreSQL)
        return true;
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
    if (db.engine() != Engine::PostgreSQL)
        return;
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
    if (engine() != Engine::PostgreSQL)
        return false;
    return hasChangeCounter_ == 1;
}

std::optional<quint64> Db::changeStamp() {
    if (engine() == Engine::SQLite) {
        Query q(*this, QStringLiteral("PRAGMA data_version"));
        q.exec();
        const qint64 version = q.integer(0);
        q.finish();
        // A connection that asks for the first time cannot tell what it missed.
        if (version != dataVersion_ || dataVersion_ < 0) {
            dataVersion_ = version;
            epoch.fetch_add(1);
        }
        return epoch.load();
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
    std::lock_guard lock(serverMutex);
    if (count != serverCount || start != serverStart) {
        serverCount = count;
        serverStart = start;
        epoch.fetch_add(1);
    }
    return epoch.load();
}

ChangeWatch::ChangeWatch(const ConnectionSettings& settings, std::chrono::milliseconds checkEvery)
    : db_(Db::open(settings)), checkEvery_(checkEvery) {
    if (db_.engine() != Engine::PostgreSQL) {
        // Changes count from now on, whenever the first reader asks.
        version_ = dataVersion();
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

qint64 ChangeWatch::dataVersion() {
    Query q(db_, QStringLiteral("PRAGMA data_version"));
    q.exec();
    const qint64 version = q.value(0).toLongLong();
    q.finish();
    return version;
}

void ChangeWatch::look() {
    if (db_.engine() == Engine::PostgreSQL) {
        checkConnection();
        if (notified_->exchange(false))
            ++seen_;
        return;
    }
    const qint64 version = dataVersion();
    if (version != version_) {
        version_ = version;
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
