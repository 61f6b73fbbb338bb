#pragma once

#include "db/error.h"

#include <QString>

namespace velmora::db {

enum class Engine { SQLite, PostgreSQL };

// Where the database is: what a connection file says, or a plain SQLite path.
struct ConnectionSettings {
    Engine engine = Engine::SQLite;
    QString sqlitePath; // absolute path of the SQLite file
    QString host;       // PostgreSQL
    int port = 5432;
    QString database;
    QString user;
    QString sourceFile; // the connection file these came from, empty for a plain path

    // One line for messages; never carries a secret.
    QString describe() const;

    static ConnectionSettings sqlite(const QString& path);
};

// Reads a connection file ("kavshiri.udl"): UTF-16 with a byte-order mark or UTF-8, an
// optional "[oledb]" line, comment lines starting with ';' and one line of Key=Value pairs.
// Throws ConnectionFileError with a message that names the file.
ConnectionSettings readConnectionFile(const QString& path);

// Parses the Key=Value; line itself. `fileForMessages` names the file in errors; relative
// SQLite paths are taken relative to `baseDir`.
ConnectionSettings parseConnectionString(const QString& text, const QString& fileForMessages,
                                         const QString& baseDir);

// Text of a connection file naming `settings`, as velmora-db writes it (UTF-8).
QByteArray connectionFileText(const ConnectionSettings& settings, const QString& baseDir);

// A TARGET of the command-line tools: a ".udl" file, or else a SQLite file path.
ConnectionSettings settingsForTarget(const QString& target);

} // namespace velmora::db
