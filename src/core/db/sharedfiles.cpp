/*
 * Works on the POSIX mode and group of a SQLite file, its -wal and -shm companions and the folder
 * they lie in. The group-write bit, of the folder or in alignCompanions of the database file,
 * decides whether group permissions are set or problems reported. createDatabaseFile, makeFolder
 * and alignCompanions change the disk, while groupProblems and unwritable only look and return
 * texts or paths. No state is kept between calls: modes and groups are read from the disk each
 * time.
 */
#include "db/sharedfiles.h"

#include "db/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::db::shared {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool statOf(const QString& path, struct stat& info) {
    return ::stat(native(path).constData(), &info) == 0;
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// A gid without an entry in the group database comes out as its number, which chgrp accepts too.
QString groupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

// Drops the file type bits and pads to four digits: a folder of mode 02770 gives "2770", a file of
// mode 0640 gives "0640".
QString octal(mode_t mode) {
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

QStringList companions(const QString& databasePath) {
    return {databasePath + QStringLiteral("-wal"), databasePath + QStringLiteral("-shm")};
}

} // namespace

bool groupShared(const QString& folder) {
    struct stat info {};
    return statOf(folder, info) && S_ISDIR(info.st_mode) && (info.st_mode & S_IWGRP);
}

void createDatabaseFile(const QString& path) {
    if (QFileInfo::exists(path) || !groupShared(folderOf(path)))
        return;
    // O_EXCL makes the open fail when another process created the file after the check above, so
    // that file's mode is not touched here.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0)
        return; // SQLite tries again and reports what is wrong
    // The umask of whoever runs the command does not decide what the group may do.
    ::fchmod(fd, 0660);
    ::close(fd);
}

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw Error(QStringLiteral("Cannot create the folder %1.").arg(path));
    struct stat info {};
    // cleanPath drops a trailing slash first; without it the parent of "/a/b/" would come out as
    // /a/b itself. Only the last folder of the path is widened, not parents made on the way, and
    // only by its owner. The other bits stay: 2750 becomes 2770.
    if (groupShared(folderOf(QDir::cleanPath(path))) && statOf(path, info) &&
        info.st_uid == ::geteuid() && (info.st_mode & S_IRWXG) != S_IRWXG)
        ::chmod(native(path).constData(), (info.st_mode & 07777) | S_IRWXG);
}

void alignCompanions(const QString& databasePath) {
    struct stat database {};
    if (!statOf(databasePath, database) || !(database.st_mode & S_IWGRP))
        return;
    for (const QString& file : companions(databasePath)) {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link in place of a companion is skipped and
        // its target keeps its mode and group.
        if (::lstat(native(file).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // A failure leaves the file as it was; groupProblems() names it.
        if (info.st_gid != database.st_gid &&
            ::chown(native(file).constData(), uid_t(-1), database.st_gid) != 0)
            continue;
        // Reached only once the group matches, so the bits are not opened to a different group.
        // With a database of 0660, a -wal of 0644 becomes 0660.
        if ((info.st_mode & 0777) != (database.st_mode & 0777))
            ::chmod(native(file).constData(), database.st_mode & 0777);
    }
}

QStringList groupProblems(const QString& databasePath) {
    const QString folder = folderOf(databasePath);
    struct stat shared {};
    // A folder that cannot be examined counts as not shared and gives no problems.
    if (!statOf(folder, shared) || !(shared.st_mode & S_IWGRP))
        return {};
    const QString group = groupName(shared.st_gid);
    QStringList problems;
    if (!(shared.st_mode & S_ISGID))
        problems << QStringLiteral("%1: the folder is shared by the group %2 but not set-group-ID "
                                   "(mode %3): files a desk makes there get its user's own group; "
                                   "mend with: chmod g+s %1")
                        .arg(folder, group, octal(shared.st_mode));
    for (const QString& file : QStringList{databasePath} + companions(databasePath)) {
        struct stat info {};
        // The -wal and -shm files come and go with SQLite's use of the database, so a missing one
        // is no problem.
        if (!statOf(file, info))
            continue;
        if (info.st_gid != shared.st_gid)
            problems << QStringLiteral("%1: belongs to the group %2, not %3, so the other "
                                       "programs cannot write it; mend with: chgrp %3 %1")
                            .arg(file, groupName(info.st_gid), group);
        // Both bits are needed: 0640 is reported although the group can read the file.
        if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
            problems << QStringLiteral(
                            "%1: not readable and writable by the group %2 (mode %3), "
                            "so the other programs cannot save; mend with: chmod g+rw %1")
                            .arg(file, group, octal(info.st_mode));
    }
    return problems;
}

QStringList unwritable(const QString& databasePath) {
    QStringList paths;
    const QString folder = folderOf(databasePath);
    if (::access(native(folder).constData(), W_OK) != 0)
        paths << folder;
    // access() fails for a missing file too, so existence is tested first to keep absent
    // companions out of the list.
    for (const QString& file : QStringList{databasePath} + companions(databasePath))
        if (QFileInfo::exists(file) && ::access(native(file).constData(), W_OK) != 0)
            paths << file;
    return paths;
}

} // namespace velmora::db::shared
