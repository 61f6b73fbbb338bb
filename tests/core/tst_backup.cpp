// velmora-db backup and restore on the engine under test: a backup taken while another
// connection writes, the refusal of a target that holds data, and of files of the wrong kind.
#include "db/query.h"
#include "db/schema.h"
#include "scratchdb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora;
using test::ScratchDatabase;

namespace {

const QString tool = QStringLiteral(VELMORA_DB_TOOL);

void insertLine(db::Db& d, int usernum, const QString& waiter) {
    db::Query(d, QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, GFASI, Raodenoba, "
                                "OFFICIANT, STATUSI, povari, TableNum, USERNUM) "
                                "VALUES (1, 'x', 2.5, 3, :OF, 0, 0, 1, :U)"))
        .bindText(QStringLiteral("OF"), waiter)
        .bind(QStringLiteral("U"), usernum)
        .exec();
}

int lines(db::Db& d, const QString& waiter) {
    return test::count(
        d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE OFFICIANT = '%1'").arg(waiter));
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Whether the database under test is as ScratchDatabase made it: no file, or no tables.
bool untouched(const ScratchDatabase& target) {
    if (target.settings().engine == db::Engine::SQLite)
        return !QFileInfo::exists(target.settings().sqlitePath);
    db::Db d = target.open();
    return db::existingTables(d).isEmpty();
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A writer on its own connection inserts numbered lines and acknowledges each once it is
    // committed. The backup taken meanwhile restores to a database that passes the check (and
    // SQLite's integrity check) and holds every line acknowledged before the backup began,
    // each once, and no line that was never written.
    void backupWhileWritingRestores() {
        ScratchDatabase source;
        source.openWithSchema();
        const QString udl = source.writeConnectionFile();

        std::atomic<int> acknowledged{0};
        std::atomic<bool> stop{false};
        QString writerError;
        std::thread writer([&] {
            try {
                db::Db d = db::Db::open(source.settings());
                for (int n = 1; !stop; ++n) {
                    insertLine(d, n, QStringLiteral("w"));
                    acknowledged = n;
                }
            } catch (const Error& e) {
                writerError = e.message();
            }
        });
        while (acknowledged < 200 && !stop && writerError.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int before = acknowledged;
        const QString file = QDir(source.folder()).filePath(QStringLiteral("nightly.backup"));
        QString output;
        const int backupStatus =
            test::runTool(tool, {QStringLiteral("backup"), udl, file}, &output);
        stop = true;
        writer.join();
        QVERIFY2(writerError.isEmpty(), qPrintable(writerError));
        QVERIFY2(backupStatus == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("wrote ")), qPrintable(output));
        const int total = acknowledged;

        ScratchDatabase target;
        QVERIFY2(test::runTool(tool,
                               {QStringLiteral("restore"), file, target.writeConnectionFile()},
                               &output) == 0,
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("tables and their columns are present")),
                 qPrintable(output));

        db::Db d = target.open();
        QVERIFY(db::missingSchemaParts(d).isEmpty());
        if (d.engine() == db::Engine::SQLite) {
            QVERIFY2(output.contains(QStringLiteral("integrity check: ok")), qPrintable(output));
            QSqlQuery q(d.handle());
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        }
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM Shekvetebi "
                                               "WHERE USERNUM <= %1")
                                    .arg(before)),
                 before);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")),
                 test::count(d, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM Shekvetebi")));
        QVERIFY(test::count(d, QStringLiteral("SELECT MAX(USERNUM) FROM Shekvetebi")) <= total);
        // The restored database takes new rows after the restored ones.
        insertLine(d, total + 1, QStringLiteral("after"));
        QCOMPARE(lines(d, QStringLiteral("after")), 1);
    }

    // An existing backup file is kept unless --replace, and no partial file is left beside
    // it. A target that holds data is refused, unchanged; --replace replaces its content.
    void replaceOnlyWhenAsked() {
        ScratchDatabase source;
        {
            db::Db d = source.openWithSchema();
            for (int n = 1; n <= 3; ++n)
                insertLine(d, n, QStringLiteral("backup"));
        }
        const QString udl = source.writeConnectionFile();
        const QString dir = QDir(source.folder()).filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = QDir(dir).filePath(QStringLiteral("velmora.backup"));
        write(file, "an older backup");
        QString output;
        QVERIFY(test::runTool(tool, {QStringLiteral("backup"), udl, file}, &output) != 0);
        QVERIFY2(output.contains(QStringLiteral("--replace")), qPrintable(output));
        QCOMPARE(contents(file), QByteArray("an older backup"));
        QVERIFY2(test::runTool(tool,
                               {QStringLiteral("backup"), udl, file, QStringLiteral("--replace")},
                               &output) == 0,
                 qPrintable(output));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("velmora.backup")});

        ScratchDatabase target;
        const QString targetUdl = target.writeConnectionFile();
        {
            db::Db d = target.openWithSchema();
            insertLine(d, 1, QStringLiteral("kept"));
            // More writes than the backup saw, so that its counter would go back.
            for (int n = 0; n < 10; ++n)
                test::exec(d, QStringLiteral("UPDATE Parametres SET inctb = inctb + 1"));
        }
        QVERIFY(test::runTool(tool, {QStringLiteral("restore"), file, targetUdl}, &output) != 0);
        QVERIFY2(output.contains(QStringLiteral("nothing was changed")) &&
                     output.contains(QStringLiteral("--replace")),
                 qPrintable(output));
        const QString changes = QStringLiteral("SELECT COALESCE(SUM(n), 0) FROM velmora_changes");
        double changesBefore = 0;
        {
            db::Db d = target.open();
            QCOMPARE(lines(d, QStringLiteral("kept")), 1);
            QCOMPARE(lines(d, QStringLiteral("backup")), 0);
            if (d.engine() == db::Engine::PostgreSQL)
                changesBefore = test::scalar(d, changes);
        }
        QVERIFY2(
            test::runTool(tool,
                          {QStringLiteral("restore"), file, targetUdl, QStringLiteral("--replace")},
                          &output) == 0,
            qPrintable(output));
        db::Db d = target.open();
        QCOMPARE(lines(d, QStringLiteral("kept")), 0);
        QCOMPARE(lines(d, QStringLiteral("backup")), 3);
        QVERIFY(db::missingSchemaParts(d).isEmpty());
        // The programs' change counter moves on past the restore, never back.
        if (d.engine() == db::Engine::PostgreSQL)
            QVERIFY(test::scalar(d, changes) > changesBefore);
    }

    // Files that are no backup for the target are refused before anything is touched, with
    // --replace too.
    void wrongKindRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("text") << "text"
                              << "not a Velmora backup";
        QTest::newRow("other engine") << "other engine"
                                      << "restores into";
        QTest::newRow("SQLite without Velmora's tables") << "foreign SQLite"
                                                         << "";
    }
    void wrongKindRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        ScratchDatabase target;
        const QString file = QDir(target.folder()).filePath(QStringLiteral("some.backup"));
        const bool sqlite = test::engine() == db::Engine::SQLite;
        if (kind == u"text") {
            write(file, "Shekvetebi;busytable\n");
        } else if (kind == u"other engine" && sqlite) {
            write(file, QByteArray("PGDMP\x01\x0e\x00\x04\x08\x01\x01", 11) + QByteArray(64, 'x'));
        } else {
            // A SQLite file: Velmora's own backup for the PostgreSQL target, another
            // program's database for the SQLite one.
            const QString path = QDir(target.folder()).filePath(QStringLiteral("other.sqlite"));
            {
                db::Db d = db::Db::open(db::ConnectionSettings::sqlite(path), db::OpenMode::Create);
                if (kind == u"other engine")
                    db::createSchema(d);
                else
                    d.execute(QStringLiteral("CREATE TABLE notes (t TEXT)"));
            }
            QString output;
            if (kind == u"other engine")
                QVERIFY2(test::runTool(tool, {QStringLiteral("backup"), path, file}, &output) == 0,
                         qPrintable(output));
            else
                QVERIFY(QFile::copy(path, file));
        }
        const QByteArray before = contents(file);
        QString output;
        QVERIFY(test::runTool(tool,
                              {QStringLiteral("restore"), file, target.writeConnectionFile(),
                               QStringLiteral("--replace")},
                              &output) != 0);
        QVERIFY2(output.contains(QStringLiteral("nothing was changed"), Qt::CaseInsensitive),
                 qPrintable(output));
        QVERIFY2(output.contains(says), qPrintable(output));
        QVERIFY(untouched(target));
        QCOMPARE(contents(file), before);
    }
};

VELMORA_DB_TEST_MAIN(BackupTest)
#include "tst_backup.moc"
