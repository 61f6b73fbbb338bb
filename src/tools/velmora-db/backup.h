#pragma once

#include "db/connectionfile.h"

#include <QString>
#include <QTextStream>

namespace velmora::tools {

// velmora-db backup: writes a backup of the database `source` to `file`. SQLite: a copy made
// through SQLite's online backup API, itself a SQLite file (rollback journal, no -wal file);
// PostgreSQL: a pg_dump archive in its custom format. The copy is written to a temporary file
// beside `file` and renamed into place once complete. An existing `file` is refused unless
// `replace`. Throws velmora::Error (English: this is the owner's tool) and leaves no file
// behind when anything fails. Says what it wrote on `out`.
void backup(const db::ConnectionSettings& source, const QString& file, bool replace,
            QTextStream& out);

// velmora-db restore: puts the backup `file` into the database `target`. A file of the other
// engine, or no backup at all, is refused before anything is touched, and so is a target
// that already holds data unless `replace`. The result is then checked like `velmora-db
// check` (and, on SQLite, with PRAGMA integrity_check); throws velmora::Error when it fails.
void restore(const QString& file, const db::ConnectionSettings& target, bool replace,
             QTextStream& out);

} // namespace velmora::tools
