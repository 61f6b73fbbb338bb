// A request is answered at once however its bytes come: a relay between a phone and the
// service forwards what it has, so a head may come in two pieces cut at any byte, alone or
// behind a request sent before it on the same connection. The pieces are written by hand on
// plain sockets, the second only once the service has read the first.
#include "devices.h"
#include "runningservice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

// No answer may wait anything like the request deadline (10 s) once its bytes are all in.
constexpr int answerWithinSeconds = 5;

QByteArray phoneToken; // of the phone seed() pairs

// Tables 1 to 3, table 2 held by ნინო; a phone at 127.0.0.2 paired.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 3, inctb = 40"));
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნინო', 'აქტიური')"));
    test::exec(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                 "VALUES (0, '', 1, 0), (1, 'ნინო', 2, 40), (0, '', 3, 0)"));
    const devices::Pairing pairing =
        devices::startPairing(d, QStringLiteral("127.0.0.2"), QStringLiteral("Chrome"));
    devices::approve(d, pairing.code, QStringLiteral("ტელეფონი"));
    phoneToken = devices::collect(d, pairing.secret).token;
}

// A GET as Chromium writes it (the device's cookie for a paired phone).
std::string chromeGet(const std::string& path, const QByteArray& token) {
    std::string head = "GET " + path +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                       "User-Agent: Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 "
                       "(KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36\r\n"
                       "Accept: */*\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n"
                       "Sec-Fetch-Dest: empty\r\nAccept-Encoding: gzip, deflate, br\r\n"
                       "Accept-Language: ka-GE,ka;q=0.9\r\n";
    if (!token.isEmpty())
        head += "Cookie: velmora_device=" + token.toStdString() + "\r\n";
    return head + "\r\n";
}

int localPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// Bytes the service has not read yet on its end of the connection from `clientPort`, as
// /proc/net/tcp gives them (its receive queue); -1 when the connection is not listed.
long unreadByService(int servicePort, int clientPort) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    table.readLine(); // the column names
    for (QByteArray line; !(line = table.readLine()).isEmpty();) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5)
            continue;
        const auto port = [](const QByteArray& address) {
            return address.mid(address.indexOf(':') + 1).toInt(nullptr, 16);
        };
        if (port(f[1]) == servicePort && port(f[2]) == clientPort)
            return f[4].mid(f[4].indexOf(':') + 1).toLong(nullptr, 16);
    }
    return -1;
}

// Waits until the service has read all that was sent to it on the connection, so that what
// comes next reaches it in a read of its own.
bool waitUntilRead(int fd, int servicePort) {
    const int clientPort = localPort(fd);
    QElapsedTimer waited;
    waited.start();
    while (unreadByService(servicePort, clientPort) != 0) {
        if (waited.elapsed() > answerWithinSeconds * 1000)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

class ServiceArrivalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // GET "/floor" with its head cut in two at every byte, one cut after the other on one
    // kept-alive connection; `behind`: each follows a GET "/Param" in the same first piece
    // (pipelined, it is read with the tail of the one before). This machine's requests are
    // answered from memory on SQLite, the paired phone's by a worker.
    void headInTwoPieces_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("behind");
        QTest::newRow("this machine") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("this machine, pipelined") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("paired phone") << QStringLiteral("127.0.0.2") << false;
    }
    void headInTwoPieces() {
        QFETCH(QString, from);
        QFETCH(bool, behind);
        test::ServedDatabase served(seed);
        const int port = served.running().port();
        const QByteArray token = from == u"127.0.0.1" ? QByteArray() : phoneToken;
        const std::string floor = chromeGet("/floor", token);
        // Short, so that it and the first piece after it come in one read.
        const std::string before =
            behind
                ? "GET /Param HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                      (token.isEmpty() ? std::string()
                                       : "Cookie: velmora_device=" + token.toStdString() + "\r\n") +
                      "\r\n"
                : std::string();

        const int fd = test::connectTo(port, from.toLatin1().constData());
        timeval wait{answerWithinSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Each piece goes at once, as a browser's would, not held until the one before is
        // acknowledged.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        for (std::size_t cut = 1; cut < floor.size(); ++cut) {
            // A failure names the cut by the bytes before it.
            const std::string tail = floor.substr(cut > 12 ? cut - 12 : 0, cut > 12 ? 12 : cut);
            const QByteArray place =
                "cut after \"" + QByteArray::fromStdString(tail).toPercentEncoding(" :;,/=*()") +
                '"';
            test::sendAll(fd, before + floor.substr(0, cut));
            QVERIFY2(waitUntilRead(fd, port), place.constData());
            test::sendAll(fd, floor.substr(cut));
            if (behind)
                QVERIFY2(test::readAnswer(fd).rfind("HTTP/1.1 200 ", 0) == 0, place.constData());
            const std::string answer = test::readAnswer(fd);
            QVERIFY2(answer.rfind("HTTP/1.1 200 ", 0) == 0,
                     (place + ": " + QByteArray::fromStdString(answer.substr(0, answer.find('\r'))))
                         .constData());
            QVERIFY(answer.find("ნინო") != std::string::npos);
        }
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(ServiceArrivalTest)
#include "tst_service_arrival.moc"
