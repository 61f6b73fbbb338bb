// RestVelmora1 --headless as a process: where it finds its database, what it says at start,
// a port that cannot be bound, a clean stop on SIGTERM, and what it tells systemd.
#include "location.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmora;

namespace {

const QString program = QStringLiteral(VELMORA_SERVICE_PROGRAM);

// Reads the process's error output until `pattern` matches; the first capture, or empty.
QString waitFor(QProcess& p, const QString& pattern, QString* seen) {
    // The pattern is tried on the whole text gathered in `seen`, so a line that arrives in two
    // reads still matches. 600 rounds of up to 100 ms give the process about a minute.
    const QRegularExpression re(pattern);
    for (int i = 0; i < 600; ++i) {
        *seen += QString::fromUtf8(p.readAllStandardError());
        const QRegularExpressionMatch m = re.match(*seen);
        if (m.hasMatch())
            return m.captured(1);
        // Checked after the match, so output read in this round counts even if the process has
        // already ended.
        if (p.state() == QProcess::NotRunning)
            break;
        // No event loop runs here; this wait is what lets QProcess collect output and notice the
        // exit.
        p.waitForReadyRead(100);
    }
    return QString();
}

// systemd's end of sd_notify: a Unix datagram socket at `path`.
class NotifySocket {
public:
    // The bind creates the socket file, so the object must exist before the process that is to
    // write to it starts. A failure is kept in bound_ for the test to check.
    explicit NotifySocket(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::copy(p.begin(), p.end(), a.sun_path);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }
    // The next message, or empty after 30 s without one.
    QString next() {
        pollfd p{fd_, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error; both become the empty text.
        if (::poll(&p, 1, 30000) != 1)
            return QString();
        char buffer[4096];
        // On a datagram socket one recv takes one whole message, so two notifications are not run
        // together.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? QString::fromUtf8(buffer, int(n)) : QString();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

} // namespace

// The first test calls locateDatabase in this process; the others start the real program and judge
// it from outside, by its output, answers, notifications and exit code.
class HeadlessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void databaseBesideTheProgram() {
        QTemporaryDir dir;
        service::ServiceOptions o;
        o.root = dir.path();
        // An empty second argument stands for no --udl. The folder has no kavshiri.udl yet, so the
        // choice falls on DB1.sqlite.
        service::locateDatabase(o, QString());
        QCOMPARE(o.database->sqlitePath, QDir(dir.path()).filePath(QStringLiteral("DB1.sqlite")));

        QFile udl(QDir(dir.path()).filePath(QStringLiteral("kavshiri.udl")));
        QVERIFY(udl.open(QIODevice::WriteOnly));
        // The relative Data Source is expected to resolve against the service's root, not the
        // current folder of the test.
        udl.write("[oledb]\r\nProvider=SQLite;Data Source=data/other.sqlite\r\n");
        udl.close();
        service::locateDatabase(o, QString());
        QCOMPARE(o.database->sqlitePath,
                 QDir(dir.path()).filePath(QStringLiteral("data/other.sqlite")));

        // --udl wins; a file that cannot be used leaves the reason.
        service::locateDatabase(o, QDir(dir.path()).filePath(QStringLiteral("missing.udl")));
        // The same options held a database from the call before, so this also shows that a failed
        // lookup clears it.
        QVERIFY(!o.database);
        QVERIFY(o.databaseProblem.contains(QStringLiteral("not found")));
    }

    void servesAndStopsOnSigterm() {
        QTemporaryDir dir;
        // The file is not there on purpose: the service must start without a database and give the
        // reason in its answers.
        const QString udl = QDir(dir.path()).filePath(QStringLiteral("none.udl"));
        QProcess p;
        p.start(program, {QStringLiteral("--headless"), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--udl"), udl});
        QVERIFY(p.waitForStarted());
        QString seen;
        const int port =
            waitFor(p, QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"), &seen).toInt();
        // A timeout or an early exit leaves the capture empty, which toInt makes 0; the failure
        // then prints what the process said.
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
        // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows
        // the signal was handled.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // Under a unit of Type=notify: READY=1 once the port answers, the watchdog's signs of life
    // while it serves, STOPPING=1 on SIGTERM.
    void tellsSystemd() {
        QTemporaryDir dir;
        const QString socketPath = QDir(dir.path()).filePath(QStringLiteral("notify"));
        NotifySocket systemd(socketPath);
        QVERIFY(systemd.bound());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
        // In microseconds: 200000 is 0.2 s, and a sign of life at half that time gives the 0.1 s
        // below.
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
        // A value inherited from the test's own environment would name another process, and the
        // watchdog request would then not apply to this one.
        env.remove(QStringLiteral("WATCHDOG_PID"));
        p.setProcessEnvironment(env);
        p.start(program,
                {QStringLiteral("--headless"), QStringLiteral("--bind"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                 QStringLiteral("--udl"), QDir(dir.path()).filePath(QStringLiteral("none.udl"))});
        QVERIFY(p.waitForStarted());

        const QString ready = systemd.next();
        // READY and STATUS must come in one message, and the port is taken from the end of the
        // status line.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("^READY=1\\nSTATUS=.*listening on 127\\.0\\.0\\.1:(\\d+)$"))
                .match(ready);
        QVERIFY2(m.hasMatch(), qPrintable(ready));
        test::http::Client c("127.0.0.1", m.captured(1).toInt());
        QVERIFY(c.Get("/Param"));

        // Signs of life keep coming (every 0.1 s here), whatever else is sent between them.
        int alive = 0;
        // Up to 50 messages are read to find five signs of life, which leaves room for status
        // messages in between.
        for (int i = 0; i < 50 && alive < 5; ++i) {
            const QString message = systemd.next();
            QVERIFY(!message.isEmpty());
            alive += message == QStringLiteral("WATCHDOG=1");
        }
        QCOMPARE(alive, 5);

        ::kill(pid_t(p.processId()), SIGTERM);
        // Signs of life sent before the signal may still be queued, so they are skipped. The first
        // other message must be STOPPING=1; silence for 30 s gives the empty text, which ends the
        // loop and fails the comparison.
        QString message;
        do
            message = systemd.next();
        while (message == QStringLiteral("WATCHDOG=1"));
        QCOMPARE(message, QStringLiteral("STOPPING=1"));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // Allowed networks that are no networks stop the start with the reason.
    void badAllowedNetworks() {
        // The first network in the list is valid, so the error has to pick out the second entry by
        // name.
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
        // `other` holds its port until the test returns, so the process started below cannot bind
        // it and must end by itself with a message naming the port.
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

// Runs on QCoreApplication, so no display is needed. The moc include follows because the Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
