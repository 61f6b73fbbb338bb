#include "backup.h"

#include "db/changes.h"
#include "db/database.h"
#include "db/error.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/sharedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::tools {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// ---- files ----------------------------------------------------------------------------------

enum class Kind { SQLite, PgDump, Other };

// What a backup file is, from its first bytes: SQLite's header, or pg_dump's custom format.
Kind kindOf(const QString& file) {
    QFile f(file);
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("%1 does not exist or is not a file.").arg(native(file)));
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(native(file), f.errorString()));
    const QByteArray head = f.read(16);
    if (head == QByteArray("SQLite format 3\0", 16))
        return Kind::SQLite;
    if (head.startsWith("PGDMP"))
        return Kind::PgDump;
    return Kind::Other;
}

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}

void syncPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A temporary file beside the file it becomes, removed (with any journal files SQLite left)
// unless it was published.
class PartialFile {
public:
    explicit PartialFile(const QString& finalPath)
        : final_(QFileInfo(finalPath).absoluteFilePath()) {
        QTemporaryFile t(final_ + QStringLiteral(".partial-XXXXXX"));
        t.setAutoRemove(false);
        if (!t.open())
            throw Error(QStringLiteral("Cannot create a file in %1: %2")
                            .arg(native(QFileInfo(final_).absolutePath()), t.errorString()));
        path_ = t.fileName();
    }
    ~PartialFile() {
        if (path_.isEmpty())
            return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path_ + QLatin1String(suffix));
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const QString& path() const { return path_; }

    // Gives the complete file its name. Without `replace` an existing file of that name is
    // never overwritten, not even one that appeared while the copy was being written.
    void publish(bool replace) {
        syncPath(path_, false);
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(final_);
        int rc = 0;
        if (replace) {
            rc = ::rename(from.constData(), to.constData());
        } else {
            rc =
                ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system that cannot rename without replacing: a hard link fails as
                // well when the name is taken.
                rc = ::link(from.constData(), to.constData());
                if (rc == 0)
                    ::unlink(from.constData());
            }
        }
        if (rc != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw Error(QStringLiteral("%1 already exists (add --replace to overwrite it).")
                                .arg(native(final_)));
            throw Error(QStringLiteral("Cannot rename %1 to %2: %3")
                            .arg(native(path_), native(final_),
                                 QString::fromLocal8Bit(std::strerror(error))));
        }
        path_.clear();
        syncPath(QFileInfo(final_).absolutePath(), true);
    }

private:
    QString final_;
    QString path_;
};

// ---- SQLite through its own library --------------------------------------------------------

class LiteFile {
public:
    // A file opened for reading only gets no journal files beside it: without them it is read
    // as it is (nobody writes it, or they would be there), and with them as SQLite reads a
    // live database.
    LiteFile(const QString& path, int flags) {
        QByteArray name = QFile::encodeName(path);
        if ((flags & SQLITE_OPEN_READONLY) && !QFileInfo::exists(path + QStringLiteral("-wal")) &&
            !QFileInfo::exists(path + QStringLiteral("-shm"))) {
            QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
            url.setQuery(QStringLiteral("immutable=1"));
            name = url.toString(QUrl::FullyEncoded).toUtf8();
            flags |= SQLITE_OPEN_URI;
        }
        const int rc = sqlite3_open_v2(name.constData(), &c_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = QString::fromUtf8(c_ ? sqlite3_errmsg(c_) : sqlite3_errstr(rc));
            sqlite3_close_v2(c_);
            throw Error(QStringLiteral("Cannot open %1: %2").arg(native(path), why));
        }
        sqlite3_extended_result_codes(c_, 1);
        sqlite3_busy_timeout(c_, int(db::lockTimeout().count()));
    }
    ~LiteFile() { sqlite3_close_v2(c_); }
    LiteFile(const LiteFile&) = delete;
    LiteFile& operator=(const LiteFile&) = delete;

    sqlite3* get() const { return c_; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(c_)); }

    // The first column of every row of `sql`; false (with error()) when it fails.
    bool column(const char* sql, QStringList& rows) const {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c_, sql, -1, &st, nullptr) != SQLITE_OK)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }
    void execute(const char* sql, const QString& what) const {
        if (sqlite3_exec(c_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("%1: %2").arg(what, error()));
    }

private:
    sqlite3* c_ = nullptr;
};

// Copies the whole database of `from` into `to` in one step: one read transaction on the
// source (in WAL mode writers go on meanwhile, and the copy is the state of one moment) and
// one write transaction on the destination, so that it is either replaced entirely or left
// as it was.
void copyDatabase(sqlite3* from, sqlite3* to, const QString& what) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw Error(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(to))));
    int rc = SQLITE_OK;
    // Each step has already waited the busy timeout of its connections; a few more tries
    // ride out a long write of another program.
    for (int tries = 0; tries < 10; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_sleep(200);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        const QString why = (rc & 0xff) == SQLITE_READONLY
                                ? QStringLiteral("the database cannot be written, or its page "
                                                 "size differs from the backup's in WAL mode")
                                : QString::fromUtf8(sqlite3_errstr(rc));
        throw Error(QStringLiteral("%1: %2").arg(what, why));
    }
}

QStringList velmoraTablesIn(const QStringList& names) {
    QStringList found;
    for (const db::Table& t : db::tables())
        if (names.contains(t.name, Qt::CaseInsensitive))
            found << t.name;
    return found;
}

QStringList integrityProblems(const LiteFile& f) {
    QStringList rows;
    if (!f.column("PRAGMA integrity_check", rows))
        return {f.error()};
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return rows;
}

void backupSqlite(const db::ConnectionSettings& source, const QString& file, bool replace) {
    db::Db database = db::Db::open(source);
    if (db::existingTables(database).isEmpty())
        throw Error(QStringLiteral("The %1 has none of Velmora's tables; nothing was written.")
                        .arg(source.describe()));
    PartialFile partial(file);
    {
        LiteFile copy(partial.path(), SQLITE_OPEN_READWRITE);
        copyDatabase(database.lite(), copy.get(),
                     QStringLiteral("Cannot copy the %1").arg(source.describe()));
        // The copy took the source's header, WAL mode included: make it one self-contained
        // file.
        copy.execute("PRAGMA journal_mode = DELETE",
                     QStringLiteral("Cannot finish %1").arg(native(partial.path())));
    }
    partial.publish(replace);
}

// The SQLite backup `file` checked before it is restored: a database SQLite can read that
// holds Velmora's tables and passes the integrity check.
void requireSqliteBackup(const QString& file) {
    LiteFile f(file, SQLITE_OPEN_READONLY);
    QStringList names;
    if (!f.column("SELECT name FROM sqlite_master WHERE type = 'table'", names))
        throw Error(QStringLiteral("%1 cannot be read as a SQLite database (%2); nothing was "
                                   "changed.")
                        .arg(native(file), f.error()));
    if (velmoraTablesIn(names).isEmpty())
        throw Error(QStringLiteral("%1 is a SQLite database without any of Velmora's tables, "
                                   "not a Velmora backup; nothing was changed.")
                        .arg(native(file)));
    const QStringList problems = integrityProblems(f);
    if (!problems.isEmpty())
        throw Error(QStringLiteral("%1 is damaged (PRAGMA integrity_check: %2); nothing was "
                                   "changed.")
                        .arg(native(file), problems.mid(0, 5).join(QStringLiteral("; "))));
}

void restoreSqlite(const QString& file, const db::ConnectionSettings& target, bool replace) {
    const QString path = target.sqlitePath;
    if (sameFile(file, path))
        throw Error(QStringLiteral("%1 is the target database itself; nothing was changed.")
                        .arg(native(file)));
    requireSqliteBackup(file);
    LiteFile from(file, SQLITE_OPEN_READONLY);
    if (!QFileInfo::exists(path)) {
        // A new database: written beside and renamed into place once complete.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw Error(QStringLiteral("Cannot create the folder %1.")
                            .arg(native(QFileInfo(path).absolutePath())));
        PartialFile partial(path);
        // Like a database velmora-db init makes there: in a folder shared by a group, the
        // group's programs write it too.
        QFile::setPermissions(
            partial.path(),
            db::shared::groupShared(QFileInfo(path).absolutePath())
                ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        {
            LiteFile to(partial.path(), SQLITE_OPEN_READWRITE);
            copyDatabase(from.get(), to.get(),
                         QStringLiteral("Cannot restore %1").arg(native(file)));
        }
        partial.publish(false);
        return;
    }
    // The copy replaces the whole file, so a file holding anything at all (Velmora's tables
    // or another program's) is only replaced when asked to.
    LiteFile to(path, SQLITE_OPEN_READWRITE);
    QStringList names;
    if (!to.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                   "'sqlite\\_%' ESCAPE '\\'",
                   names))
        throw Error(QStringLiteral("Cannot read the %1: %2; nothing was changed.")
                        .arg(target.describe(), to.error()));
    if (!names.isEmpty() && !replace) {
        const QStringList ours = velmoraTablesIn(names);
        throw Error(QStringLiteral("The %1 is not empty (it has the table(s) %2); nothing was "
                                   "changed. Add --replace to replace its content with the "
                                   "backup.")
                        .arg(target.describe(),
                             (ours.isEmpty() ? names : ours).join(QStringLiteral(", "))));
    }
    copyDatabase(from.get(), to.get(), QStringLiteral("Cannot restore %1").arg(native(file)));
}

// ---- PostgreSQL through its client programs ------------------------------------------------

// A value of a libpq connection string, quoted so that no character of it means anything.
QString conninfoValue(QString value) {
    value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

// The connection string of `s` for pg_dump and pg_restore; never holds a password (libpq
// reads it from its password file, as for the programs).
QString conninfo(const db::ConnectionSettings& s) {
    QStringList parts;
    if (!s.host.isEmpty())
        parts << QStringLiteral("host=") + conninfoValue(s.host);
    parts << QStringLiteral("port=%1").arg(s.port);
    if (!s.user.isEmpty())
        parts << QStringLiteral("user=") + conninfoValue(s.user);
    parts << QStringLiteral("dbname=") + conninfoValue(s.database)
          << QStringLiteral("connect_timeout=10") << QStringLiteral("application_name=velmora-db");
    return parts.join(u' ');
}

int serverMajorVersion(db::Db& database) {
    db::Query q(database, QStringLiteral("SELECT current_setting('server_version_num')"));
    q.exec();
    return q.text(0).toInt() / 10000;
}

// pg_dump or pg_restore for a server of version `major`: Debian keeps each version's
// programs in /usr/lib/postgresql/N/bin (the /usr/bin names choose among them by clusters,
// which a client machine may not have); that of the server's version, else the newest
// installed that is newer (they read and write older servers), else the one on PATH.
QString clientProgram(const QString& name, int major) {
    const QString root = QStringLiteral("/usr/lib/postgresql");
    const QString own = QStringLiteral("%1/%2/bin/%3").arg(root).arg(major).arg(name);
    if (QFileInfo(own).isExecutable())
        return own;
    int best = 0;
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int version = entry.toInt();
        if (version > major && version > best &&
            QFileInfo(QStringLiteral("%1/%2/bin/%3").arg(root, entry, name)).isExecutable())
            best = version;
    }
    if (best)
        return QStringLiteral("%1/%2/bin/%3").arg(root).arg(best).arg(name);
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    throw Error(QStringLiteral("%1 was not found. Install the PostgreSQL client programs of "
                               "the server's version (Debian package postgresql-client-%2).")
                    .arg(name)
                    .arg(major));
}

// Runs a client program with an argument list (no shell) and returns its standard output;
// throws with its own words when it fails.
QByteArray runClient(const QString& program, const QStringList& args, const QString& what) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted())
        throw Error(QStringLiteral("%1: cannot start %2: %3").arg(what, program, p.errorString()));
    p.waitForFinished(-1);
    const QByteArray output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw Error(QStringLiteral("%1: %2 failed: %3")
                        .arg(what, QFileInfo(program).fileName(),
                             QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return output;
}

void backupPostgres(const db::ConnectionSettings& source, const QString& file, bool replace) {
    QString pgDump;
    {
        db::Db database = db::Db::open(source);
        if (db::existingTables(database).isEmpty())
            throw Error(QStringLiteral("The %1 has none of Velmora's tables; nothing was "
                                       "written.")
                            .arg(source.describe()));
        pgDump = clientProgram(QStringLiteral("pg_dump"), serverMajorVersion(database));
    }
    PartialFile partial(file);
    runClient(pgDump,
              {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
               QStringLiteral("--file=") + partial.path(),
               QStringLiteral("--dbname=") + conninfo(source)},
              QStringLiteral("Cannot back up the %1").arg(source.describe()));
    partial.publish(replace);
}

void restorePostgres(const QString& file, const db::ConnectionSettings& target, bool replace) {
    QString pgRestore;
    std::optional<qint64> countBefore;
    {
        db::Db database = db::Db::open(target);
        countBefore = db::changeCount(database);
        pgRestore = clientProgram(QStringLiteral("pg_restore"), serverMajorVersion(database));
        // The archive must be readable by this pg_restore and hold Velmora's tables.
        const QString list = QString::fromUtf8(
            runClient(pgRestore, {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()},
                      QStringLiteral("%1 cannot be read as a backup; nothing was changed")
                          .arg(native(file))));
        QStringList names;
        static const QRegularExpression table(QStringLiteral(R"(\bTABLE \S+ (\S+) )"));
        for (auto it = table.globalMatch(list); it.hasNext();)
            names << it.next().captured(1);
        if (velmoraTablesIn(names).isEmpty())
            throw Error(QStringLiteral("%1 is a pg_dump archive without any of Velmora's "
                                       "tables, not a Velmora backup; nothing was changed.")
                            .arg(native(file)));
        const QStringList existing = db::existingTables(database);
        if (!existing.isEmpty() && !replace)
            throw Error(QStringLiteral("The %1 already has Velmora's table(s) %2; nothing was "
                                       "changed. Add --replace to replace its content with the "
                                       "backup.")
                            .arg(target.describe(), existing.join(QStringLiteral(", "))));
    }
    // One transaction: a restore that fails leaves the database as it was. Objects belong to
    // the connection file's user, the one the programs connect as.
    QStringList args = {QStringLiteral("--no-password"), QStringLiteral("--single-transaction"),
                        QStringLiteral("--exit-on-error"), QStringLiteral("--no-owner"),
                        QStringLiteral("--no-privileges")};
    if (replace)
        args << QStringLiteral("--clean") << QStringLiteral("--if-exists");
    args << QStringLiteral("--dbname=") + conninfo(target) << QFileInfo(file).absoluteFilePath();
    runClient(
        pgRestore, args,
        QStringLiteral("Cannot restore into the %1 (nothing was changed)").arg(target.describe()));
    // The restored change counter holds the backup's smaller sum, which a program that kept
    // answers under an earlier sum could take for its own.
    if (countBefore) {
        db::Db database = db::Db::open(target);
        db::raiseChangeCountAbove(database, *countBefore);
    }
}

} // namespace

void backup(const db::ConnectionSettings& source, const QString& file, bool replace,
            QTextStream& out) {
    if (source.engine == db::Engine::SQLite && sameFile(source.sqlitePath, file))
        throw Error(QStringLiteral("%1 is the database itself; name another file for the "
                                   "backup.")
                        .arg(native(file)));
    if (QFileInfo::exists(file) && !replace)
        throw Error(
            QStringLiteral("%1 already exists (add --replace to overwrite it).").arg(native(file)));
    if (source.engine == db::Engine::SQLite)
        backupSqlite(source, file, replace);
    else
        backupPostgres(source, file, replace);
    out << "wrote " << native(QFileInfo(file).absoluteFilePath()) << " (" << QFileInfo(file).size()
        << " bytes): a backup of the " << source.describe()
        << (source.engine == db::Engine::SQLite ? " (a SQLite file)"
                                                : " (a pg_dump custom-format archive)")
        << "\n";
}

void restore(const QString& file, const db::ConnectionSettings& target, bool replace,
             QTextStream& out) {
    const Kind kind = kindOf(file);
    const bool sqlite = target.engine == db::Engine::SQLite;
    if (kind == Kind::Other)
        throw Error(QStringLiteral("%1 is not a Velmora backup (neither a SQLite database nor a "
                                   "pg_dump custom-format archive); nothing was changed.")
                        .arg(native(file)));
    if (kind == Kind::PgDump && sqlite)
        throw Error(QStringLiteral("%1 is a backup of a PostgreSQL database (pg_dump); it "
                                   "restores into a PostgreSQL database, not into the %2. "
                                   "Nothing was changed.")
                        .arg(native(file), target.describe()));
    if (kind == Kind::SQLite && !sqlite)
        throw Error(QStringLiteral("%1 is a backup of a SQLite database; it restores into a "
                                   "SQLite file, not into the %2. Nothing was changed.")
                        .arg(native(file), target.describe()));
    if (sqlite)
        restoreSqlite(file, target, replace);
    else
        restorePostgres(file, target, replace);
    out << "restored " << native(QFileInfo(file).absoluteFilePath()) << " into the "
        << target.describe() << "\n";

    db::Db database = db::Db::open(target);
    const QStringList missing = db::missingSchemaParts(database);
    if (!missing.isEmpty())
        throw Error(QStringLiteral("The restored %1 fails the check; missing: %2")
                        .arg(target.describe(), missing.join(QStringLiteral(", "))));
    out << "check: all " << db::tables().size() << " tables and their columns are present\n";
    if (sqlite) {
        const QStringList problems =
            integrityProblems(LiteFile(target.sqlitePath, SQLITE_OPEN_READONLY));
        if (!problems.isEmpty())
            throw Error(QStringLiteral("The restored %1 fails PRAGMA integrity_check: %2")
                            .arg(target.describe(), problems.mid(0, 5).join(QStringLiteral("; "))));
        out << "integrity check: ok\n";
    }
}

} // namespace velmora::tools
