#pragma once

#include <QString>
#include <QStringList>

// The files of a SQLite database that several accounts use: the service's user and the
// cashiers' desks, all members of the group that owns the database's folder. A folder the
// group may write (/var/lib/velmora, 2770) shares what is in it: the database, the -wal and
// -shm files SQLite makes beside it (with the database file's permissions), and the folders
// the programs write (the fiscal printer's). Each of them must then be readable and writable
// by the group, whichever account made it first and whatever its umask.
namespace velmora::db::shared {

// Whether the folder is writable by its group.
bool groupShared(const QString& folder);

// Creates a missing database file, empty, so that SQLite fills it: read-write for the group
// when its folder is shared, else as the umask makes it. An existing file is left alone.
void createDatabaseFile(const QString& path);

// Creates a folder the programs write into (and its parents); one made in a shared folder is
// writable by the group too. Throws velmora::Error when it cannot be made.
void makeFolder(const QString& path);

// Gives the database's -wal and -shm files the database file's permissions and group, when
// this account owns them. SQLite makes new ones so; ones made before the database was shared
// (or by an older version) are mended here. Failures are left to the checks below.
void alignCompanions(const QString& databasePath);

// What keeps the group of a shared folder from writing the database: one line (English, for
// the owner) for every file or folder that is wrong, with the command that mends it. Empty
// when the folder is not shared or all is well.
QStringList groupProblems(const QString& databasePath);

// The database's files and folder this account cannot write (the ones that exist, and the
// folder, where SQLite makes the -wal and -shm files).
QStringList unwritable(const QString& databasePath);

} // namespace velmora::db::shared
