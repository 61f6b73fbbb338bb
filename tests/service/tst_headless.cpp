// RestVelmora1 --headless as a process: where it finds its database, what it says at start,
// a port that cannot be bound, and a clean stop on SIGTERM.
#include "location.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace velmora;

namespace {

const QString program = QStringLiteral(VELMORA_SERVICE_PROGRAM);

// Reads the process's error output until `pattern` matches; the first capture, or empty.
QString waitFor(QProcess& p, const QString& pattern, QString* seen) {
    const QRegularExpression re(pattern);
    for (int i = 0; i < 600; ++i) {
        *seen += QString::fromUtf8(p.readAllStandardError());
        const QRegularExpressionMatch m = re.match(*seen);
        if (m.hasMatch())
            return m.captured(1);
        if (p.state() == QProcess::NotRunning)
            break;
        p.waitForReadyRead(100);
    }
    return QString();
}

} // namespace

class HeadlessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void databaseBesideTheProgram() {
        QTemporaryDir dir;
        service::ServiceOptions o;
        o.root = dir.path();
        service::locateDatabase(o, QString());
        QCOMPARE(o.database->sqlitePath, QDir(dir.path()).filePath(QStringLiteral("DB1.sqlite")));

        QFile udl(QDir(dir.path()).filePath(QStringLiteral("kavshiri.udl")));
        QVERIFY(udl.open(QIODevice::WriteOnly));
        udl.write("[oledb]\r\nProvider=SQLite;Data Source=data/other.sqlite\r\n");
        udl.close();
        service::locateDatabase(o, QString());
        QCOMPARE(o.database->sqlitePath,
                 QDir(dir.path()).filePath(QStringLiteral("data/other.sqlite")));

        // --udl wins; a file that cannot be used leaves the reason.
        service::locateDatabase(o, QDir(dir.path()).filePath(QStringLiteral("missing.udl")));
        QVERIFY(!o.database);
        QVERIFY(o.databaseProblem.contains(QStringLiteral("not found")));
    }

    void servesAndStopsOnSigterm() {
        QTemporaryDir dir;
        const QString udl = QDir(dir.path()).filePath(QStringLiteral("none.udl"));
        QProcess p;
        p.start(program, {QStringLiteral("--headless"), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--udl"), udl});
        QVERIFY(p.waitForStarted());
        QString seen;
        const int port =
            waitFor(p, QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"), &seen).toInt();
        QVERIFY2(port > 0, qPrintable(seen));
        // The database problem is told once, at start.
        QCOMPARE(seen.count(QStringLiteral("not found")), 1);

        test::http::Client c("127.0.0.1", port);
        const test::http::Result r = c.Get("/Param");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("not found") != std::string::npos);

        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // Allowed networks that are no networks stop the start with the reason.
    void badAllowedNetworks() {
        QProcess p;
        p.start(program,
                {QStringLiteral("--headless"), QStringLiteral("--bind"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                 QStringLiteral("--allow"), QStringLiteral("192.168.1.0/24,nowhere")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("'nowhere' is not a network")), qPrintable(error));
    }

    void portInUse() {
        test::RunningService other(nullptr);
        QProcess p;
        p.start(program, {QStringLiteral("--headless"), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QString::number(other.port())});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
        const QString error = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(error.contains(QString::number(other.port())), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("in use")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
