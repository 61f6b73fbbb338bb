// The service's host window, offscreen: Start, Stop, the port box and Open Browser.
#include "hostwindow.h"
#include "runningservice.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Answers the next message box, returning its text through `text`.
void answerNextMessageBox(QString* text) {
    // Call this before the step that opens the box: the box blocks that step in its own event
    // loop, and the timer fires inside it. While no box is visible the timer is set again, so
    // `text` must stay alive until one has been answered.
    QTimer::singleShot(0, [text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *text = box->text();
                // Accepting ends the box's event loop and lets the blocked call return. The return
                // after it means one call answers one box.
                box->accept();
                return;
            }
        answerNextMessageBox(text);
    });
}

// A port nothing listens on, found by binding port 0.
int freePort() {
    // getsockname tells which port the system chose for port 0. The socket is closed before
    // returning so that the service can bind the port itself; nothing reserves it after that, so
    // use it soon.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

class HostWindowTest : public QObject {
    Q_OBJECT

    service::ServiceOptions options() {
        // With a databaseProblem and no database the service can start without one; these tests
        // look at the window and the listener, not at data.
        service::ServiceOptions o;
        o.root = QDir::tempPath();
        o.databaseProblem = QStringLiteral("none");
        return o;
    }

private Q_SLOTS:
    void controls() {
        // The service is declared before the window that controls it, so it is destroyed after it.
        service::Service service(options());
        service::HostWindow window(service, QStringLiteral("127.0.0.1"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Form1"));
        auto* start = window.findChild<QPushButton*>(QStringLiteral("ButtonStart"));
        auto* stop = window.findChild<QPushButton*>(QStringLiteral("ButtonStop"));
        auto* port = window.findChild<QLineEdit*>(QStringLiteral("EditPort"));
        auto* browser = window.findChild<QPushButton*>(QStringLiteral("ButtonOpenBrowser"));
        QVERIFY(start && stop && port && browser);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Port"));
        QCOMPARE(port->text(), QStringLiteral("8080"));
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(browser->text(), QStringLiteral("Open Browser"));

        // Stopped state: Start and both fields can be used, Stop cannot. The checks after the
        // first click expect the reverse, as the port and networks are taken at the start.
        QVERIFY(start->isEnabled());
        QVERIFY(!stop->isEnabled());
        QVERIFY(port->isEnabled());
        auto* allow = window.findChild<QLineEdit*>(QStringLiteral("EditAllow"));
        QVERIFY(allow);
        QVERIFY(allow->isEnabled());
        QCOMPARE(allow->text(), QString());

        const int first = freePort();
        port->setText(QString::number(first));
        start->click();
        QVERIFY(service.isRunning());
        QCOMPARE(service.port(), first);
        QVERIFY(!start->isEnabled());
        QVERIFY(stop->isEnabled());
        QVERIFY(!port->isEnabled());
        QVERIFY(!allow->isEnabled());

        stop->click();
        QVERIFY(!service.isRunning());
        QVERIFY(port->isEnabled());

        // A new port takes effect at the next start, through Open Browser too.
        const int second = freePort();
        port->setText(QString::number(second));
        QUrl opened;
        // Replacing openUrl keeps a real browser from starting and records the address it would
        // have been given.
        window.openUrl = [&](const QUrl& url) { opened = url; };
        browser->click();
        QVERIFY(service.isRunning());
        QCOMPARE(service.port(), second);
        QCOMPARE(opened, QUrl(QStringLiteral("http://localhost:%1").arg(second)));
        // Open Browser while running does not bind again.
        browser->click();
        QCOMPARE(service.port(), second);
        test::http::Client c("127.0.0.1", second);
        // An unknown path is answered with a redirect, which shows that the listener still works
        // after the second click on Open Browser.
        const test::http::Result r = c.Get("/nothing");
        QVERIFY(r);
        QCOMPARE(r->status, 302);
    }

    void refusedPorts() {
        service::Service service(options());
        service::HostWindow window(service, QStringLiteral("127.0.0.1"));
        auto* port = window.findChild<QLineEdit*>(QStringLiteral("EditPort"));
        QString text;
        // The text starts with digits, so this also shows that the whole of it must be a number:
        // 80 is not taken from it.
        port->setText(QStringLiteral("80a"));
        answerNextMessageBox(&text);
        QVERIFY(!window.startServer());
        QCOMPARE(text, QStringLiteral("'80a' is not a valid integer value"));
        QVERIFY(!service.isRunning());

        service::Service other(options());
        // `other` keeps this port bound until the test ends, so the window's own service cannot
        // have it.
        const int taken = other.start(QStringLiteral("127.0.0.1"), 0);
        port->setText(QString::number(taken));
        answerNextMessageBox(&text);
        QVERIFY(!window.startServer());
        QVERIFY2(text.contains(QString::number(taken)), qPrintable(text));
        QVERIFY(!service.isRunning());
        // A failed start must leave the window in its stopped state, so that another port can be
        // typed.
        QVERIFY(port->isEnabled());

        // The allowed networks are read at the start; a text that is no network keeps it off.
        port->setText(QString::number(freePort()));
        // An IPv4 prefix has at most 32 bits, so /33 is no network. The port was just set to a
        // free one, which leaves this text as the reason for the refusal.
        window.findChild<QLineEdit*>(QStringLiteral("EditAllow"))
            ->setText(QStringLiteral("10.0.0.0/33"));
        answerNextMessageBox(&text);
        QVERIFY(!window.startServer());
        QVERIFY2(text.contains(QStringLiteral("10.0.0.0/33")), qPrintable(text));
        QVERIFY(!service.isRunning());
        window.findChild<QLineEdit*>(QStringLiteral("EditAllow"))
            ->setText(QStringLiteral("10.0.0.0/8"));
        // The same window starts once the text is corrected, so the refusals before it left
        // nothing behind that blocks a start. The next check shows that the network reached the
        // service's options.
        QVERIFY(window.startServer());
        QCOMPARE(service.options().allow.text(), std::string("10.0.0.0/8"));
    }
};

// Widgets need a QApplication, which this main creates, unlike the guiless one.
QTEST_MAIN(HostWindowTest)
#include "tst_hostwindow.moc"
