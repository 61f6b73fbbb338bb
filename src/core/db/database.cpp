/*
 * Opens and keeps database connections on top of Qt's SQL module, with SQLite statements run
 * directly through the driver's own sqlite3 handle. Code asks threadDb() for its thread's
 * connection, which Db::open makes on first use and ensureUsable() checks on later ones;
 * statements are then prepared, kept and reused per connection by their text. A failed statement
 * in execute() goes through Db::fail, which marks a lost connection so that the next check
 * replaces it. Writers in one process queue per SQLite file in a WriteQueue, and the default
 * database is shared by the threads under a mutex with a generation number.
 */
#include "db/database.h"

#include "db/changes.h"
#include "db/failure.h"
#include "db/lite.h"
#include "db/query.h"
#include "db/sharedfiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::db {

namespace {

// Qt registers connections by name for the whole process, and a second one under a used name would
// replace the first. The atomic counter gives velmora-1, velmora-2 and so on, even when threads
// open at once.
QString newConnectionName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("velmora-%1").arg(++counter);
}

QString initHint(const ConnectionSettings& s) {
    const QString target =
        s.sourceFile.isEmpty() ? QDir::toNativeSeparators(s.sqlitePath) : s.sourceFile;
    return QStringLiteral("velmora-db init %1").arg(target);
}

QString origin(const ConnectionSettings& s) {
    return s.sourceFile.isEmpty() ? QString() : QStringLiteral(" (named in %1)").arg(s.sourceFile);
}

std::atomic<qint64> lockTimeoutMs{5000};

// One write lock per SQLite file in this process, so that the process's own writers queue
// here instead of in SQLite's busy handler, where a waiter can starve.
std::shared_ptr<WriteQueue> writeLockFor(const QString& path) {
    static std::mutex mutex;
    static std::map<QString, std::shared_ptr<WriteQueue>> locks;
    std::lock_guard guard(mutex);
    // operator[] makes an empty entry for a new path, which is filled here. Entries stay for the
    // life of the process, so connections opened later with the same path text join the same
    // queue.
    std::shared_ptr<WriteQueue>& lock = locks[path];
    if (!lock)
        lock = std::make_shared<WriteQueue>();
    return lock;
}

bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Whether SQLite can write the file, its journal files and create them beside it. Asked of
// the system rather than read from the permission bits: a read-only mount or an immutable
// folder stops even root.
bool sqliteWritable(const QString& path) {
    return writable(path) && shared::unwritable(path).isEmpty();
}

} // namespace

struct WriteQueue::Waiter {
    std::thread::id thread;
    std::condition_variable woken;
    bool granted = false;
};

// Takes the turn at once when the queue is idle, deepens it when this thread already has it, and
// otherwise waits in line up to timeout. Each true needs one unlock() from the same thread; after
// false there is nothing to unlock.
bool WriteQueue::lockFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    if (depth_ == 0 && waiting_.empty()) {
        owner_ = self;
        depth_ = 1;
        return true;
    }
    // The turn is handed over by unlock(), one waiter at a time and in order, so that no
    // writer waits longer than the writers before it take.
    Waiter me;
    me.thread = self;
    waiting_.push_back(&me);
    // The wait gives the mutex up and holds it again on return, and its result is the granted flag
    // itself. A turn granted just as the time runs out is therefore taken, not lost, and an
    // ungranted waiter is still in the list to be removed.
    if (me.woken.wait_for(lock, timeout, [&] { return me.granted; }))
        return true;
    waiting_.remove(&me);
    return false;
}

void WriteQueue::unlock() {
    std::lock_guard lock(mutex_);
    // Nested locks count down first: after three lockFor() calls, two unlocks only lower the depth
    // from 3 to 1, and the third passes the turn on.
    if (--depth_ > 0)
        return;
    owner_ = std::thread::id();
    if (waiting_.empty())
        return;
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    // The waiter's thread owns the turn from here; it finds it granted when it wakes.
    next->granted = true;
    owner_ = next->thread;
    depth_ = 1;
    // Notified while the mutex is held: the waiter cannot return and destroy its condition
    // variable until this function has finished with it.
    next->woken.notify_one();
}

void setLockTimeout(std::chrono::milliseconds timeout) {
    lockTimeoutMs.store(timeout.count());
}

std::chrono::milliseconds lockTimeout() {
    return std::chrono::milliseconds(lockTimeoutMs.load());
}

// The dialect is taken from settings_, not from the parameter, which has been moved from by then;
// settings_ must stay declared ahead of dialect_.
Db::Db(QString name, ConnectionSettings settings)
    : name_(std::move(name)), settings_(std::move(settings)), dialect_(settings_.engine) {}

// Emptying the name is what passes ownership: release() does nothing for an empty name, so the
// moved-from object leaves the connection open for its new owner.
Db::Db(Db&& other) noexcept
    : name_(std::exchange(other.name_, QString())), settings_(std::move(other.settings_)),
      dialect_(other.dialect_), readOnly_(other.readOnly_), broken_(other.broken_),
      inTransaction_(other.inTransaction_), fileDevice_(other.fileDevice_),
      fileInode_(other.fileInode_), writeLock_(std::move(other.writeLock_)),
      statements_(std::move(other.statements_)), dataVersion_(other.dataVersion_),
      schemaVersion_(other.schemaVersion_), wroteSinceStamp_(other.wroteSinceStamp_),
      lastStamp_(other.lastStamp_), hasChangeCounter_(other.hasChangeCounter_),
      lite_(std::exchange(other.lite_, nullptr)) {}

Db& Db::operator=(Db&& other) noexcept {
    if (this != &other) {
        release();
        name_ = std::exchange(other.name_, QString());
        settings_ = std::move(other.settings_);
        dialect_ = other.dialect_;
        readOnly_ = other.readOnly_;
        broken_ = other.broken_;
        inTransaction_ = other.inTransaction_;
        fileDevice_ = other.fileDevice_;
        fileInode_ = other.fileInode_;
        writeLock_ = std::move(other.writeLock_);
        statements_ = std::move(other.statements_);
        dataVersion_ = other.dataVersion_;
        schemaVersion_ = other.schemaVersion_;
        wroteSinceStamp_ = other.wroteSinceStamp_;
        lastStamp_ = other.lastStamp_;
        hasChangeCounter_ = other.hasChangeCounter_;
        lite_ = std::exchange(other.lite_, nullptr);
    }
    return *this;
}

Db::~Db() {
    release();
}

Db::Prepared::~Prepared() {
    if (lite)
        sqlite3_finalize(lite);
}

void Db::release() {
    if (name_.isEmpty())
        return;
    // The library's statements end before the connection: one left open would keep it from
    // closing.
    statements_.clear();
    lite_ = nullptr;
    {
        // The inner scope ends this copy before removeDatabase(), which requires that no
        // QSqlDatabase for the name is left in use.
        QSqlDatabase d = QSqlDatabase::database(name_, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
}

QSqlDatabase Db::handle() const {
    return QSqlDatabase::database(name_, false);
}

void Db::execute(const QString& sql) {
    if (settings_.engine == Engine::SQLite) {
        // Kept prepared like any query (BEGIN IMMEDIATE and COMMIT come with every write).
        // PostgreSQL prepares no transaction control or DDL, so there it is sent as text.
        QSqlError failed;
        const std::shared_ptr<Prepared> statement = prepared(sql, failed);
        if (!statement)
            fail(failed, QStringLiteral("SQL: %1").arg(sql));
        int rc = SQLITE_DONE;
        while ((rc = sqlite3_step(statement->lite)) == SQLITE_ROW) {
        }
        // The error is read before the reset, and the statement is reset and given back before
        // fail() throws. Left in use, its slot would be passed over by every later call with the
        // same text.
        const QSqlError error = rc == SQLITE_DONE
                                    ? QSqlError()
                                    : lite::lastError(lite_, QStringLiteral("Unable to fetch row"));
        sqlite3_reset(statement->lite);
        statement->inUse = false;
        if (rc != SQLITE_DONE)
            fail(error, QStringLiteral("SQL: %1").arg(sql));
    } else {
        QSqlQuery q(handle());
        if (!q.exec(sql))
            fail(q.lastError(), QStringLiteral("SQL: %1").arg(sql));
    }
    // Whatever ran outside a transaction may have written (a transaction counts its own).
    if (!inTransaction_)
        noteCommittedWrite(*this);
}

// Returns a statement for exactly this text, marked in use; the caller clears inUse when done. If
// the kept one is busy, as when a query runs inside a loop over the same query, a second statement
// is made beside it and not kept. On failure the result is null and failed holds the error.
std::shared_ptr<Db::Prepared> Db::prepared(const QString& sql, QSqlError& failed) {
    // Enough for every statement the programs run; a program that made statements without
    // end would only lose the reuse.
    constexpr std::size_t keptAtMost = 512;
    std::shared_ptr<Prepared>& slot = statements_[sql];
    if (slot && !slot->inUse) {
        slot->inUse = true;
        return slot;
    }
    auto statement = std::make_shared<Prepared>();
    bool ok = true;
    if (lite_) {
        const QByteArray text = sql.toUtf8();
        ok = sqlite3_prepare_v3(lite_, text.constData(), int(text.size()),
                                SQLITE_PREPARE_PERSISTENT, &statement->lite, nullptr) == SQLITE_OK;
        if (ok) {
            // Parameters count from 1 and columns from 0. The name comes with its prefix, so :id
            // is stored as id; a bare ? has no name and is left out.
            for (int i = 1, n = sqlite3_bind_parameter_count(statement->lite); i <= n; ++i)
                if (const char* name = sqlite3_bind_parameter_name(statement->lite, i))
                    statement->parameters.emplace_back(QString::fromUtf8(name + 1), i);
            for (int i = 0, n = sqlite3_column_count(statement->lite); i < n; ++i)
                statement->columnNames
                    << QString::fromUtf8(sqlite3_column_name(statement->lite, i));
        } else {
            failed = lite::lastError(lite_, QStringLiteral("Unable to execute statement"));
        }
    } else {
        statement->query = QSqlQuery(handle());
        ok = statement->query.prepare(sql);
        if (!ok)
            failed = statement->query.lastError();
    }
    if (!ok) {
        if (!slot)
            statements_.erase(sql);
        return nullptr;
    }
    statement->inUse = true;
    const QString start = sql.trimmed().left(6);
    statement->read = start.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0;
    statement->writes =
        !statement->read && start.compare(QLatin1String("PRAGMA"), Qt::CaseInsensitive) != 0;
    // The size already includes the new empty slot: the 512th text is still kept, while a 513th is
    // prepared afresh each time it is asked for.
    if (!slot && statements_.size() <= keptAtMost) {
        statement->kept = true;
        slot = statement;
    } else if (!slot) {
        statements_.erase(sql);
    }
    return statement;
}

// Always ends in an exception. The log gets the SQL and the driver's text, while the exception
// carries a message from the messages functions. Only a lost connection sets broken_, so that
// ensureUsable() opens a new one; a lock timeout or a refused write leaves the connection in
// service.
void Db::fail(const QSqlError& error, const QString& context) {
    qWarning().noquote()
        << QStringLiteral("%1: %2\n%3").arg(settings_.describe(), error.text().trimmed(), context);
    switch (classify(settings_.engine, error)) {
    case Failure::ConnectionLost:
        broken_ = true;
        throw Unavailable(Unavailable::Reason::ConnectionLost, messages::connectionLost());
    case Failure::LockTimeout:
        throw Unavailable(Unavailable::Reason::LockTimeout, messages::lockTimeout());
    case Failure::ReadOnly:
        throw Unavailable(Unavailable::Reason::ReadOnly, messages::readOnly());
    case Failure::Other:
        break;
    }
    throw DbError(messages::failed(error));
}

void Db::ensureUsable() {
    // Replacing the connection in mid-transaction would drop the writes made so far and let the
    // rest run outside it.
    if (inTransaction_)
        return;
    if (name_.isEmpty() || broken_)
        return reopen();
    if (settings_.engine != Engine::SQLite)
        return;
    // An open SQLite connection keeps to the file it opened even when the path is deleted or
    // points elsewhere, so the path's device and inode are compared with those noted in Db::open.
    struct stat now {};
    if (::stat(QFile::encodeName(settings_.sqlitePath).constData(), &now) != 0) {
        // Writing on would go into a file nobody can open any more.
        qWarning().noquote() << QStringLiteral("The database file %1 was removed; its connection "
                                               "is closed.")
                                    .arg(QDir::toNativeSeparators(settings_.sqlitePath));
        release();
        throw Unavailable(Unavailable::Reason::FileGone, messages::fileGone());
    }
    if (now.st_dev != fileDevice_ || now.st_ino != fileInode_) {
        qWarning().noquote() << QStringLiteral("The database file %1 was replaced; opening the "
                                               "new one.")
                                    .arg(QDir::toNativeSeparators(settings_.sqlitePath));
        return reopen();
    }
    // The connection was opened read-only and cannot change that, so a file that has become
    // writable needs a new one.
    if (readOnly_ && sqliteWritable(settings_.sqlitePath))
        reopen();
}

// If opening fails the object is left without a connection but with its settings, and the next
// ensureUsable() tries again. The existence test turns a missing SQLite file into Unavailable
// instead of open()'s advice to create it.
void Db::reopen() {
    release();
    if (settings_.engine == Engine::SQLite && !QFileInfo::exists(settings_.sqlitePath))
        throw Unavailable(Unavailable::Reason::FileGone, messages::fileGone());
    *this = open(settings_);
}

Db Db::open(const ConnectionSettings& s, OpenMode mode) {
    const bool sqlite = s.engine == Engine::SQLite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("Qt's %1 driver is not installed (Debian package %2).")
                          .arg(driver, sqlite ? QStringLiteral("libqt6sql6-sqlite")
                                              : QStringLiteral("libqt6sql6-psql")));

    if (sqlite) {
        const QFileInfo file(s.sqlitePath);
        // Checked first because SQLite would otherwise create an empty database at a mistyped
        // path.
        if (mode == OpenMode::Existing && !file.exists())
            throw DbError(
                QStringLiteral("The database file %1%2 does not exist. Create it with: %3")
                    .arg(QDir::toNativeSeparators(s.sqlitePath), origin(s), initHint(s)));
        if (mode == OpenMode::Create && !file.absoluteDir().exists() &&
            !QDir().mkpath(file.absolutePath()))
            throw DbError(QStringLiteral("Cannot create the folder %1.")
                              .arg(QDir::toNativeSeparators(file.absolutePath())));
        if (mode == OpenMode::Create)
            shared::createDatabaseFile(s.sqlitePath);
    }

    const qint64 timeout = lockTimeout().count();
    // From here db owns the name: if a later step throws, its destructor closes and unregisters
    // the connection.
    Db db(newConnectionName(), s);
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(driver, db.name_);
        if (sqlite) {
            const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout);
            db.readOnly_ = mode == OpenMode::Existing && !sqliteWritable(s.sqlitePath);
            if (db.readOnly_) {
                // The journal files cannot be made beside the file. Their absence means
                // nobody is writing, and the file can be read as it is.
                const bool journal = QFileInfo::exists(s.sqlitePath + QStringLiteral("-wal")) &&
                                     QFileInfo::exists(s.sqlitePath + QStringLiteral("-shm"));
                QUrl url = QUrl::fromLocalFile(s.sqlitePath);
                // immutable=1 turns off locking and change detection, hence only without a
                // complete pair of journal files; with both present another program may be
                // writing.
                url.setQuery(journal ? QStringLiteral("mode=ro")
                                     : QStringLiteral("mode=ro&immutable=1"));
                d.setDatabaseName(url.toString(QUrl::FullyEncoded));
                d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;") +
                                    busy);
                qWarning().noquote()
                    << QStringLiteral("%1 cannot be written (or its folder): it is open for "
                                      "reading only, and changes are refused.")
                           .arg(QDir::toNativeSeparators(s.sqlitePath));
            } else {
                d.setDatabaseName(s.sqlitePath);
                d.setConnectOptions(busy);
            }
        } else {
            if (!s.host.isEmpty())
                d.setHostName(s.host);
            d.setPort(s.port);
            d.setDatabaseName(s.database);
            d.setUserName(s.user);
            // No password here: libpq takes it from its password file.
            d.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=velmora"));
        }
        if (!d.open()) {
            const QSqlError error = d.lastError();
            if (!sqlite && classify(s.engine, error) == Failure::ConnectionLost) {
                qWarning().noquote() << QStringLiteral("Cannot reach the %1%2: %3")
                                            .arg(s.describe(), origin(s), error.text().trimmed());
                throw Unavailable(Unavailable::Reason::ConnectionLost, messages::connectionLost());
            }
            throw DbError(QStringLiteral("Cannot open the %1%2: %3")
                              .arg(s.describe(), origin(s), error.text()));
        }
    }
    if (sqlite) {
        // The QVariant holds the sqlite3 pointer itself; the type name is compared before the
        // cast, since reading a handle of another type this way would be undefined.
        const QVariant handle = db.handle().driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            db.lite_ = *static_cast<sqlite3* const*>(handle.constData());
        if (!db.lite_)
            throw DbError(QStringLiteral("Qt's SQLite driver gives no connection handle."));
        db.execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout));
        if (!db.readOnly_) {
            db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
            db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
            // Journal files an earlier run left unshared would keep the group's other
            // programs from writing.
            shared::alignCompanions(s.sqlitePath);
        }
        struct stat file {};
        if (::stat(QFile::encodeName(s.sqlitePath).constData(), &file) == 0) {
            db.fileDevice_ = file.st_dev;
            db.fileInode_ = file.st_ino;
        }
        db.writeLock_ = writeLockFor(s.sqlitePath);
    } else {
        db.execute(QStringLiteral("SET lock_timeout = %1").arg(timeout));
        // Statements stay prepared on the connection, but each execution is planned for its
        // values: a generic plan guesses what a LIKE pattern selects, and a "%" that matches
        // every dish then drives a join from the wrong side (a hundred times slower).
        db.execute(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
    }
    try {
        db.recheckChangeCounter();
    } catch (const Error&) {
        db.hasChangeCounter_ = 0; // followed as a database without the counter
    }
    return db;
}

namespace {

std::mutex defaultMutex;
std::optional<ConnectionSettings> defaultSettings;
QString noDefaultReason;
// Raised whenever the default changes, so that threads drop connections to the old one.
std::atomic<quint64> defaultGeneration{0};

struct ThreadConnection {
    std::unique_ptr<Db> db;
    quint64 generation = 0;
};
thread_local ThreadConnection threadConnection;

} // namespace

void setDefaultDatabase(const ConnectionSettings& settings) {
    std::lock_guard lock(defaultMutex);
    defaultSettings = settings;
    noDefaultReason.clear();
    ++defaultGeneration;
}

// Threads notice at their next threadDb(): the raised generation drops their connection, and
// defaultDatabase() then throws with this reason.
void setNoDefaultDatabase(const QString& why) {
    std::lock_guard lock(defaultMutex);
    defaultSettings.reset();
    noDefaultReason = why;
    ++defaultGeneration;
}

ConnectionSettings defaultDatabase() {
    std::lock_guard lock(defaultMutex);
    if (!defaultSettings && !noDefaultReason.isEmpty())
        throw ConnectionFileError(noDefaultReason);
    if (!defaultSettings)
        throw DbError(QStringLiteral("No database has been configured."));
    return *defaultSettings;
}

Db& threadDb() {
    // Read before the settings: if the default changes in between, the new connection carries the
    // old number and is merely opened once more. Read afterwards, a connection to the old database
    // could pass for current.
    const quint64 generation = defaultGeneration.load();
    if (!threadConnection.db || threadConnection.generation != generation) {
        threadConnection.db.reset();
        threadConnection.db = std::make_unique<Db>(Db::open(defaultDatabase()));
        threadConnection.generation = generation;
        return *threadConnection.db;
    }
    threadConnection.db->ensureUsable();
    return *threadConnection.db;
}

void closeThreadDb() {
    threadConnection.db.reset();
}

} // namespace velmora::db
