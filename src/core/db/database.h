#pragma once

#include "db/connectionfile.h"
#include "db/dialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <unordered_map>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

class QSqlError;
struct sqlite3;
struct sqlite3_stmt;

namespace velmora::db {

enum class OpenMode {
    Existing, // the database must already exist (what the programs do)
    Create,   // a missing SQLite file is created (velmora-db init/demo)
};

// How long a writer waits for another writer's lock before it gives up with
// Unavailable(LockTimeout): SQLite's busy timeout, PostgreSQL's lock_timeout and the
// in-process write lock of a SQLite file. 5 s; tests shorten it. Applies to connections
// opened afterwards.
void setLockTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds lockTimeout();

// The writers of one SQLite file in this process, served in the order they asked. The thread
// whose turn it is may ask again (nested, or a series of transactions) without waiting.
class WriteQueue {
public:
    // False when the turn did not come within `timeout`.
    bool lockFor(std::chrono::milliseconds timeout);
    void unlock();

private:
    struct Waiter;
    std::mutex mutex_;
    std::list<Waiter*> waiting_;
    std::thread::id owner_;
    int depth_ = 0;
};

// One open database connection, owned by the thread that opened it. Closing happens in the
// destructor, which also unregisters the connection from Qt.
class Db {
public:
    // Throws DbError naming the database (and its connection file) when it cannot be opened,
    // Unavailable(ConnectionLost) when a PostgreSQL server cannot be reached. A SQLite file
    // whose folder or file cannot be written is opened for reading only.
    static Db open(const ConnectionSettings& settings, OpenMode mode = OpenMode::Existing);

    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    QSqlDatabase handle() const;
    // SQLite: the library's connection under Qt's (QSqlDriver::handle()), on which statements
    // run without Qt's per-row bookkeeping. Null on PostgreSQL.
    sqlite3* lite() const { return lite_; }
    Engine engine() const { return settings_.engine; }
    const Dialect& dialect() const { return dialect_; }
    const ConnectionSettings& settings() const { return settings_; }

    // Runs statements that take no parameters and return no rows (DDL, PRAGMA, BEGIN).
    void execute(const QString& sql);

    // Open for reading only: transactions are refused with Unavailable(ReadOnly).
    bool readOnly() const { return readOnly_; }
    bool inTransaction() const { return inTransaction_; }

    // Makes the connection fit for the next piece of work, between transactions: a
    // connection that broke is opened again, and so is a SQLite file that was replaced
    // (another file now has its name) or that can be written again after it could not.
    // Costs no round trip. Throws Unavailable(FileGone) when the SQLite file was removed,
    // Unavailable(ConnectionLost) when the server cannot be reached.
    void ensureUsable();
    // Closes the connection and opens it again with the same settings.
    void reopen();

    // A statement prepared on this connection. Kept ones are prepared once and reused by
    // every later Query of the same SQL (on PostgreSQL this spares the PREPARE and the
    // DEALLOCATE round trips of each use).
    struct Prepared {
        Prepared() = default;
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        ~Prepared();

        QSqlQuery query;              // PostgreSQL: Qt's statement
        sqlite3_stmt* lite = nullptr; // SQLite: the library's own statement
        // SQLite: the statement's parameter names with their positions, and its columns'
        // names, read once.
        std::vector<std::pair<QString, int>> parameters;
        QStringList columnNames;
        bool inUse = false;
        bool kept = false;
        int columns = -1;    // of its result, once known
        bool read = false;   // a SELECT: may simply be run again on a new connection
        bool writes = false; // neither a SELECT nor a PRAGMA: commits when run outside a
                             // transaction
    };
    // The kept statement of `sql`, marked in use; a new statement that is not kept when the
    // kept one is in use (a query run again while its rows are still being read). Null when
    // preparing fails: the statement's error is then in `failed`.
    std::shared_ptr<Prepared> prepared(const QString& sql, QSqlError& failed);

    // See changeStamp() in db/changes.h.
    std::optional<quint64> changeStamp();
    // Whether the database's triggers count every write (and on PostgreSQL announce it; see
    // ensureChangeCounter() in db/changes.h): asked when the connection opens, and on SQLite
    // again when the schema changed.
    bool announcedByTriggers();
    // Whether the database is known to lack the change counter: its commits are then counted
    // by the process (noteCommittedWrite() in db/changes.h).
    bool lacksChangeCounter() const { return hasChangeCounter_ == 0; }
    // Looks again whether the database keeps the change counter (after making it).
    void recheckChangeCounter();

    // Logs a failed statement with `context` (what was done, the SQL) and the connection,
    // and throws what it means: Unavailable for a lost connection (the connection is then
    // marked broken), a lock timeout or a read-only database, DbError with the database's
    // own words otherwise. Neither carries SQL or connection details.
    [[noreturn]] void fail(const QSqlError& error, const QString& context);

private:
    friend class Transaction;
    friend class WriteTurn;
    friend void noteCommittedWrite(Db& db);

    Db(QString name, ConnectionSettings settings);
    void release();

    QString name_;
    ConnectionSettings settings_;
    Dialect dialect_;
    bool readOnly_ = false;
    bool broken_ = false;
    bool inTransaction_ = false;
    // The SQLite file the connection opened: its device and inode.
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
    // Taken by every transaction of this process on the same SQLite file.
    std::shared_ptr<WriteQueue> writeLock_;
    std::unordered_map<QString, std::shared_ptr<Prepared>> statements_;
    // SQLite: the connection's PRAGMA data_version when it was last asked (-1: never).
    qint64 dataVersion_ = -1;
    // SQLite: the schema version when the counter was last looked for.
    qint64 schemaVersion_ = -1;
    // SQLite: whether this connection committed a write since its last change stamp, and
    // that stamp (with the counter).
    bool wroteSinceStamp_ = false;
    std::optional<quint64> lastStamp_;
    // Whether the database kept the change counter when the connection opened (on SQLite:
    // when its schema last changed); -1 while it opens.
    int hasChangeCounter_ = -1;
    sqlite3* lite_ = nullptr;
};

// The database both programs open by default: set once at start-up, before any thread asks
// for its connection.
void setDefaultDatabase(const ConnectionSettings& settings);
// Why there is no default database (the connection file could not be used): from then on,
// until a database is set, asking for it raises ConnectionFileError with this message.
void setNoDefaultDatabase(const QString& why);
ConnectionSettings defaultDatabase();

// This thread's connection to the default database, opened on first use and closed when
// the thread ends (or on closeThreadDb()); made fit for use (Db::ensureUsable) on every call.
Db& threadDb();
void closeThreadDb();

} // namespace velmora::db
