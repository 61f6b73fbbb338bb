// RestVelmora1: the HTTP/JSON service for the waiters' hand-held devices. With a display it
// shows its host window; with --headless it serves at once and stops on SIGINT or SIGTERM.
#include "dates.h"
#include "db/database.h"
#include "db/error.h"
#include "db/schema.h"
#include "hostwindow.h"
#include "httpserver.h"
#include "location.h"
#include "process.h"
#include "qttexts.h"
#include "service.h"
#include "systemdnotify.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <pthread.h>

using namespace velmora;

namespace {

// The stream is made on first use and shared by the code below. QTextStream keeps text in a
// buffer, so a message may reach stderr only at a flush or when the stream is destroyed at exit;
// hence the explicit flushes before the long waits.
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Looks at the raw arguments because the kind of application object must be chosen before the
// parser can run. The help options count too: they end inside parser.process() and so need no
// display. Only whole arguments match.
bool wantsNoWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--headless" || a == "--help" || a == "-h" || a == "--help-all" || a == "-?")
            return true;
    }
    return false;
}

// Tells once, at start, when the database cannot serve requests.
void reportDatabase(const service::ServiceOptions& options) {
    if (!options.database) {
        err() << "RestVelmora1: " << options.databaseProblem << "\n";
        return;
    }
    // The connection serves this check alone. A failure is printed and nothing more: the caller
    // goes on to start the service, which therefore runs even when the database cannot be opened
    // or its schema does not fit.
    try {
        db::Db database = db::Db::open(*options.database);
        db::requireSchema(database);
    } catch (const Error& e) {
        err() << "RestVelmora1: " << e.message() << "\n";
    }
    err().flush();
}

// Serves until a stop signal comes and gives the exit code: 1 when the listener cannot start, 0
// after an ordered stop.
int runHeadless(service::ServiceOptions options, const QString& bind, int port) {
    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the thread that makes it, so this must come before
    // anything that starts threads. In a thread without the mask, SIGINT or SIGTERM would take its
    // default action and end the process without the stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    reportDatabase(options);
    // The options are moved from here on; the lines below read them through service.options().
    service::Service service(std::move(options));
    try {
        // The port is taken back from start() because main() lets 0 through; the messages below
        // then name the port that start() reports.
        port = service.start(bind, port);
    } catch (const Error& e) {
        err() << "RestVelmora1: " << e.message() << "\n";
        return 1;
    }
    const std::string allowed = service.options().allow.text();
    const QString listening =
        QStringLiteral("RestVelmora1 listening on %1:%2%3")
            .arg(bind)
            .arg(port)
            .arg(service.options().tls ? QStringLiteral(" (HTTPS)") : QString());
    err() << listening << " ("
          << (service.options().database ? service.options().database->describe()
                                         : QStringLiteral("no database"))
          << (allowed.empty()
                  ? QString()
                  : QStringLiteral("; clients of %1 only").arg(QString::fromStdString(allowed)))
          << ")\n";
    err().flush();
    // Told only once start() has succeeded; a failed start has already returned 1.
    service::systemd::ready(listening);

    // Under systemd's watchdog, every half interval each connection thread is asked in turn to
    // pass the sign of life on: a thread that is stuck holds it back, and systemd restarts the
    // service.
    const std::chrono::microseconds aliveEvery = service::systemd::aliveEvery();
    // Zero means there is no sign of life to give, so the wait needs no time limit.
    if (aliveEvery.count() == 0) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } else {
        // timespec wants whole seconds and the rest in nanoseconds: 1500000 microseconds become 1
        // s and 500000 * 1000 = 500000000 ns. The remainder is at most 999999, which keeps the
        // nanoseconds below the permitted 1000000000.
        const timespec wait{time_t(aliveEvery.count() / 1000000),
                            long(aliveEvery.count() % 1000000) * 1000};
        for (;;) {
            // A positive result is the number of the signal taken. Otherwise the result is -1:
            // EAGAIN says that the interval passed, which is the moment for a sign of life, while
            // an interruption (EINTR) just starts the wait again.
            if (sigtimedwait(&stopSignals, nullptr, &wait) > 0)
                break;
            if (errno == EAGAIN)
                service.whenResponsive([] { service::systemd::alive(); });
        }
    }
    // Goes out before stop(), so that the announcement does not wait for the shutdown to finish.
    service::systemd::stopping();
    service.stop();
    err() << "RestVelmora1 stopped\n";
    return 0;
}

} // namespace

// A bad option value gives exit code 2; otherwise the code comes from runHeadless() or the event
// loop. The application object is declared first and so outlives the service and the window, as Qt
// requires for widgets.
int main(int argc, char** argv) {
    dates::keepLocalTimeZone();
    std::unique_ptr<QCoreApplication> app;
    if (wantsNoWindow(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RestVelmora1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "HTTP/JSON service for the waiters' hand-held devices. Without --headless it shows its "
        "host window, where the listener is started and stopped."));
    parser.addHelpOption();
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Serve at once, without a window; stop on "
                                                     "SIGINT or SIGTERM."));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port to listen on (headless; default 8080)."),
        QStringLiteral("N"), QStringLiteral("8080"));
    const QCommandLineOption bindOption(QStringLiteral("bind"),
                                        QStringLiteral("Address to listen on (default 0.0.0.0, all "
                                                       "interfaces)."),
                                        QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption udlOption(QStringLiteral("udl"),
                                       QStringLiteral("Connection file of the database (default: "
                                                      "kavshiri.udl beside the program, else "
                                                      "DB1.sqlite there)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption workersOption(QStringLiteral("workers"),
                                           QStringLiteral("Worker threads answering requests "
                                                          "(default 64)."),
                                           QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption noCacheOption(
        QStringLiteral("no-answer-cache"),
        QStringLiteral("Make every answer afresh from the database instead of giving a kept one "
                       "while the data has not changed (for measuring and diagnosis)."));
    const QCommandLineOption allowOption(
        QStringLiteral("allow"),
        QStringLiteral("Serve only clients of these networks, written as CIDR and separated by "
                       "commas (192.168.1.0/24,10.0.0.7); others get 403. This machine is always "
                       "served. Default: every address."),
        QStringLiteral("CIDR[,CIDR...]"));
    const QCommandLineOption devicesOption(
        QStringLiteral("devices"),
        QStringLiteral("Addresses of the hand-held devices that speak the devices' protocol "
                       "without pairing, written as CIDR and separated by commas "
                       "(192.168.1.20,192.168.1.21). Any other client but this machine must be "
                       "a paired phone. Default: none."),
        QStringLiteral("CIDR[,CIDR...]"));
    const QCommandLineOption untrustedLoopbackOption(
        QStringLiteral("untrusted-loopback"),
        QStringLiteral("For tests: treat this machine's own address like any other, so that a "
                       "browser here plays a phone that must pair."));
    const QCommandLineOption tlsCertOption(
        QStringLiteral("tls-cert"),
        QStringLiteral("Serve HTTPS instead of HTTP on the port, with this certificate chain (PEM); "
                       "needs --tls-key."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(
        QStringLiteral("tls-key"), QStringLiteral("The private key (PEM) of --tls-cert."),
        QStringLiteral("FILE"));
    parser.addOptions({headless, portOption, bindOption, udlOption, workersOption, noCacheOption,
                       allowOption, devicesOption, untrustedLoopbackOption, tlsCertOption,
                       tlsKeyOption});
    // Ends the program itself after printing the help or on an unknown option, so nothing below
    // runs then.
    parser.process(*app);

    // Open files and memory for serving many connections.
    service::setUpProcess();

    service::ServiceOptions options;
    options.root = QCoreApplication::applicationDirPath();
    options.executable = QCoreApplication::applicationFilePath();
    bool ok = false;
    // Text that is no number clears `ok`; "0" and "-3" convert well and are caught by the second
    // test.
    options.limits.workers = parser.value(workersOption).toInt(&ok);
    if (!ok || options.limits.workers < 1) {
        err() << "RestVelmora1: --workers needs a positive integer\n";
        return 2;
    }
    options.cacheAnswers = !parser.isSet(noCacheOption);
    // An unreadable list stops the start instead of being passed over, since the service would
    // otherwise run with other limits than the ones asked for.
    try {
        options.allow = service::AllowList::parse(parser.value(allowOption).toStdString());
    } catch (const Error& e) {
        err() << "RestVelmora1: --allow: " << e.message() << "\n";
        return 2;
    }
    try {
        options.devices = service::AllowList::parse(parser.value(devicesOption).toStdString());
    } catch (const Error& e) {
        err() << "RestVelmora1: --devices: " << e.message() << "\n";
        return 2;
    }
    options.trustLoopback = !parser.isSet(untrustedLoopbackOption);
    options.tlsCertificate = parser.value(tlsCertOption);
    options.tlsKey = parser.value(tlsKeyOption);
    // The two sides differ when just one of the files is given. With both empty the service speaks
    // plain HTTP.
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty()) {
        err() << "RestVelmora1: --tls-cert and --tls-key go together\n";
        return 2;
    }
    service::locateDatabase(options, parser.value(udlOption));

    const QString bind = parser.value(bindOption);
    // The port option is read and checked in this branch only; with a window its value is ignored.
    // 0 and 65535 are both accepted.
    if (parser.isSet(headless)) {
        const int port = parser.value(portOption).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            err() << "RestVelmora1: '" << parser.value(portOption) << "' is not a port number\n";
            return 2;
        }
        return runHeadless(std::move(options), bind, port);
    }

    installGeorgianQtTexts(*app); // the host window's boxes and menus
    service::Service service(std::move(options));
    // Declared after the service it works on, so that it is destroyed before it.
    service::HostWindow window(service, bind);
    window.show();
    return app->exec();
}
