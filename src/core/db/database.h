#pragma once

#include "db/connectionfile.h"
#include "db/dialect.h"

#include <QSqlDatabase>

namespace velmora::db {

enum class OpenMode {
    Existing, // the database must already exist (what the programs do)
    Create,   // a missing SQLite file is created (velmora-db init/demo)
};

// One open database connection, owned by the thread that opened it. Closing happens in the
// destructor, which also unregisters the connection from Qt.
class Db {
public:
    // Throws DbError naming the database (and its connection file) when it cannot be opened.
    static Db open(const ConnectionSettings& settings, OpenMode mode = OpenMode::Existing);

    Db(Db&& other) noexcept;
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    QSqlDatabase handle() const;
    Engine engine() const { return settings_.engine; }
    const Dialect& dialect() const { return dialect_; }
    const ConnectionSettings& settings() const { return settings_; }

    // Runs statements that take no parameters and return no rows (DDL, PRAGMA, BEGIN).
    void execute(const QString& sql);

private:
    Db(QString name, ConnectionSettings settings);
    void release();

    QString name_;
    ConnectionSettings settings_;
    Dialect dialect_;
};

// The database both programs open by default: set once at start-up, before any thread asks
// for its connection.
void setDefaultDatabase(const ConnectionSettings& settings);
// Why there is no default database (the connection file could not be used): from then on,
// until a database is set, asking for it raises ConnectionFileError with this message.
void setNoDefaultDatabase(const QString& why);
ConnectionSettings defaultDatabase();

// This thread's connection to the default database, opened on first use and closed when
// the thread ends (or on closeThreadDb()).
Db& threadDb();
void closeThreadDb();

} // namespace velmora::db
