// A SQLite database in a folder its group shares (the service's account and the cashiers'):
// every file the programs make there is the group's to write, whoever made it first and
// whatever their umask; velmora-db check names what is not; the desk hears in Georgian where
// it cannot write; reading a backup or checking a database leaves nothing beside them.
#include "db/database.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/sharedfiles.h"
#include "scratchdb.h"
#include "writechecks.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

const QString tool = QStringLiteral(VELMORA_DB_TOOL);

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

gid_t groupOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_gid;
}

// A group other than the one this process creates files with: the shared folder's.
gid_t otherGroup() {
    for (const char* name : {"nogroup", "users", "daemon"})
        if (const group* g = ::getgrnam(name); g && g->gr_gid != ::getegid())
            return g->gr_gid;
    return ::getegid();
}

// The umask of a shell started by sudo, for the length of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

db::ConnectionSettings sqliteAt(const QString& path) {
    db::ConnectionSettings s;
    s.engine = db::Engine::SQLite;
    s.sqlitePath = path;
    return s;
}

} // namespace

class SharedFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp;
    int folders = 0;

    // A fresh folder with the given mode and, when shared, the other group.
    QString folder(mode_t mode) {
        const QString path = temp.filePath(QStringLiteral("f%1").arg(++folders));
        QDir().mkpath(path);
        if (mode & S_IWGRP && ::chown(QFile::encodeName(path).constData(), uid_t(-1),
                                      otherGroup()) != 0)
            qFatal("cannot give %s another group", qPrintable(path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

private slots:
    // velmora-db demo in a shared folder (2770) as an admin with umask 022: the database, the
    // journal files the programs make while it is used, and the fiscal folder are all the
    // group's; in a private folder the umask decides as always.
    void demoInSharedFolder() {
        const Umask umask(022);
        const QString shared = folder(02770);
        const QString path = QDir(shared).filePath(QStringLiteral("DB1.sqlite"));
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("demo"), path}, &output), 0);
        {
            db::Db d = db::Db::open(sqliteAt(path));
            db::Query(d, QStringLiteral("UPDATE Parametres SET inctb = inctb + 1")).exec();
            for (const QString& file : {path, path + QStringLiteral("-wal"),
                                        path + QStringLiteral("-shm")}) {
                QCOMPARE(QString::number(modeOf(file), 8), QStringLiteral("660"));
                QCOMPARE(groupOf(file), otherGroup());
            }
            QVERIFY(db::shared::groupProblems(path).isEmpty());
        }
        const QString fiscal = QDir(shared).filePath(QStringLiteral("fiscal"));
        QCOMPARE(modeOf(fiscal) & 0070, mode_t(0070));
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), path}, &output), 0);

        const QString own = folder(0755);
        const QString privatePath = QDir(own).filePath(QStringLiteral("DB1.sqlite"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("init"), privatePath}, &output), 0);
        QCOMPARE(QString::number(modeOf(privatePath), 8), QStringLiteral("644"));
        QVERIFY(db::shared::groupProblems(privatePath).isEmpty());
    }

    // Journal files left unshared by an earlier version (or made before the database was
    // shared) are mended by the next program that opens the database, and until then
    // velmora-db check names each file with its remedy and fails.
    void unsharedFilesAreNamedAndMended() {
        const QString shared = folder(0770); // shared, but not set-group-ID
        const QString path = QDir(shared).filePath(QStringLiteral("DB1.sqlite"));
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("init"), path}, &output), 0);
        db::Db holder = db::Db::open(sqliteAt(path)); // keeps -wal and -shm in place
        db::Query(holder, QStringLiteral("UPDATE Parametres SET inctb = 1")).exec();
        const QString wal = path + QStringLiteral("-wal");
        ::chmod(QFile::encodeName(wal).constData(), 0644);
        QVERIFY(::chown(QFile::encodeName(path).constData(), uid_t(-1), ::getegid()) == 0);

        const QStringList problems = db::shared::groupProblems(path);
        const auto names = [&](const QString& what) {
            return std::any_of(problems.begin(), problems.end(),
                               [&](const QString& p) { return p.contains(what); });
        };
        QVERIFY2(names(QStringLiteral("chmod g+s ") + shared), qPrintable(problems.join('\n')));
        QVERIFY2(names(QStringLiteral("chmod g+rw ") + wal), qPrintable(problems.join('\n')));
        QVERIFY2(names(QStringLiteral("chgrp ")), qPrintable(problems.join('\n')));
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), path}, &output), 1);
        QVERIFY2(output.contains(wal), qPrintable(output));

        // The next program to open it gives the journal files the database's rights.
        ::chmod(QFile::encodeName(shared).constData(), 02770);
        QVERIFY(::chown(QFile::encodeName(path).constData(), uid_t(-1), otherGroup()) == 0);
        db::Db second = db::Db::open(sqliteAt(path));
        QCOMPARE(QString::number(modeOf(wal), 8), QStringLiteral("660"));
        QCOMPARE(groupOf(wal), otherGroup());
        QVERIFY2(db::shared::groupProblems(path).isEmpty(),
                 qPrintable(db::shared::groupProblems(path).join('\n')));
    }

    // A database restored into a new file of a shared folder is the group's too.
    void restoreIntoSharedFolder() {
        const Umask umask(022);
        const QString source = QDir(folder(0755)).filePath(QStringLiteral("DB1.sqlite"));
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("demo"), source}, &output), 0);
        const QString backup = temp.filePath(QStringLiteral("b.backup"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("backup"), source, backup}, &output), 0);
        const QString target = QDir(folder(02770)).filePath(QStringLiteral("DB1.sqlite"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("restore"), backup, target}, &output), 0);
        QCOMPARE(QString::number(modeOf(target), 8), QStringLiteral("660"));
        QVERIFY(db::shared::groupProblems(target).isEmpty());
    }

    // Commands that only read a file leave no journal files beside it.
    void readersLeaveNothing() {
        const QString dir = folder(0755);
        const QString source = QDir(dir).filePath(QStringLiteral("DB1.sqlite"));
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("demo"), source}, &output), 0);
        const QString backups = folder(0755);
        const QString backup = QDir(backups).filePath(QStringLiteral("b.backup"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("backup"), source, backup}, &output), 0);
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), source}, &output), 0);
        const QString target = QDir(folder(0755)).filePath(QStringLiteral("DB1.sqlite"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("restore"), backup, target}, &output), 0);
        QCOMPARE(test::runTool(tool, {QStringLiteral("restore"), backup, target,
                                      QStringLiteral("--replace")},
                               &output),
                 0);
        // A copy of a database in use (WAL mode in its header) taken as a backup.
        const QString copy = QDir(backups).filePath(QStringLiteral("copy.sqlite"));
        QVERIFY(QFile::copy(source, copy));
        const QString second = QDir(folder(0755)).filePath(QStringLiteral("DB1.sqlite"));
        QCOMPARE(test::runTool(tool, {QStringLiteral("restore"), copy, second}, &output), 0);
        for (const QString& file : {source, backup, target, copy, second})
            for (const char* suffix : {"-wal", "-shm", "-journal"})
                QVERIFY2(!QFileInfo::exists(file + QLatin1String(suffix)),
                         qPrintable(file + QLatin1String(suffix)));
    }

    // What the desk cannot write, in Georgian: the fiscal printer's folder (here one that is
    // missing, which no account can write into).
    void deskNamesWhatItCannotWrite() {
        const QString path = QDir(folder(0755)).filePath(QStringLiteral("DB1.sqlite"));
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("init"), path}, &output), 0);
        db::Db d = db::Db::open(sqliteAt(path));
        QVERIFY(writechecks::unwritableForDesk(d).isEmpty());
        const QString missing = temp.filePath(QStringLiteral("nowhere/fiscal"));
        db::Query(d, QStringLiteral("UPDATE Parametres SET COMMAND = :C"))
            .bindText(QStringLiteral("C"), missing + QStringLiteral("/command.txt"))
            .exec();
        const QStringList places = writechecks::unwritableForDesk(d);
        QCOMPARE(places, QStringList{QStringLiteral(
                             "ფისკალური პრინტერის ბრძანების ფაილის საქაღალდე: %1")
                                         .arg(missing)});
        QVERIFY(writechecks::warning(places).contains(missing));
    }
};

QTEST_GUILESS_MAIN(SharedFilesTest)
#include "tst_sharedfiles.moc"
