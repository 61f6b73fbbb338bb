// What a client can make the service spend: heads, bodies and their framing, requests hidden
// in them, slow and idle connections, clients that never read, connections of one address and
// of all, memory, the addresses let in, and stopping while clients are connected. The requests
// are written by hand on plain sockets.
#include "db/error.h"
#include "process.h"
#include "runningservice.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using test::connectTo;
using test::RunningService;
using test::sendAll;

namespace {

const std::string echo = "/datasnap/rest/TServerMethods2/EchoString/";

// Everything read until the service closes the connection (or 30 s pass without a byte).
std::string readAll(int fd) {
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    return answer;
}

// Sends the bytes and reads one answer.
std::string exchange(int port, const std::string& bytes, const char* from = "127.0.0.1") {
    const int fd = connectTo(port, from);
    sendAll(fd, bytes);
    std::string answer = test::readAnswer(fd);
    ::close(fd);
    return answer;
}

std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// The statuses of the answers in what was read, in order ("400", "200 200").
QString statuses(const std::string& answer) {
    QStringList found;
    static const QRegularExpression line(QStringLiteral("HTTP/1\\.1 (\\d{3}) "));
    for (auto it = line.globalMatch(QString::fromLatin1(answer)); it.hasNext();)
        found << it.next().captured(1);
    return found.join(u' ');
}

// Whether the service has closed the connection, without reading what it sent.
bool closedByService(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// This process's resident memory, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A client that sends a request head one byte at a time, a header that never ends, and
// collects what the service answers until it closes the connection.
class Trickler {
public:
    explicit Trickler(int port) : fd_(connectTo(port)) {
        thread_ = std::thread([this] {
            const std::string start = "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ";
            for (std::size_t i = 0; !stop_; ++i) {
                const char byte = i < start.size() ? start[i] : 'x';
                if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1)
                    break;
                char buffer[4096];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0)
                    break;
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    answer_.append(buffer, std::size_t(n));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Closed by the service: what it wrote before is still to be read.
            if (!stop_) {
                const std::string rest = readAll(fd_);
                std::lock_guard lock(mutex_);
                answer_ += rest;
            }
            ended_ = true;
        });
    }
    ~Trickler() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // The service closed the connection.
    bool ended() const { return ended_; }
    std::string answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    std::string answer_;
    std::thread thread_;
};

int statusOf(const test::http::Result& r) {
    return r ? r->status : -1;
}

std::string chunked(const std::vector<std::string>& chunks) {
    std::string body;
    for (const std::string& chunk : chunks) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        body += size + chunk + "\r\n";
    }
    return body + "0\r\n\r\n";
}

} // namespace

class ServiceConnectionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Heads and bodies the service refuses itself with a short page, and their neighbours it
    // accepts.
    void framing_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const auto row = [](const char* name, const std::string& request, int status) {
            QTest::newRow(name) << QByteArray::fromStdString(request) << status;
        };
        const std::string post = "POST /ReverseString HTTP/1.1\r\nHost: a\r\n";
        const std::string kib64(64 * 1024, 'a');

        row("HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400);
        row("two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400);
        row("HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200);
        row("a folded header", "GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\n 2\r\n\r\n", 400);
        std::string headers;
        for (int i = 0; i < 10000; ++i)
            headers += "X: 1\r\n";
        row("10 000 headers", "GET / HTTP/1.1\r\nHost: a\r\n" + headers + "\r\n", 431);
        row("100 headers", "GET / HTTP/1.1\r\nHost: a\r\n" + headers.substr(0, 99 * 6) + "\r\n",
            200);
        row("a 100 KiB header",
            "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(100 * 1024, 'x') + "\r\n\r\n", 431);
        row("a 9 KiB target", "GET /" + std::string(9 * 1024, 'x') + " HTTP/1.1\r\nHost: a\r\n\r\n",
            414);
        row("length no number", post + "Content-Length: abc\r\n\r\nabc", 400);
        row("length with a sign", post + "Content-Length: +3\r\n\r\nabc", 400);
        row("two lengths", post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400);
        row("a list of two lengths", post + "Content-Length: 3, 4\r\n\r\nabcd", 400);
        row("the same length twice", post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
            200);
        row("length and chunked",
            post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked({"abc"}),
            400);
        row("transfer coding gzip",
            post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked({"abc"}), 501);
        row("gzip body", post + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", 415);
        row("a parameter for an encoding",
            post + "Content-Encoding: charset=UTF-8\r\nContent-Length: 3\r\n\r\nabc", 200);
        row("over 1 MiB announced", post + "Content-Length: 1048577\r\n\r\n", 413);
        row("a chunk over 1 MiB", post + "Transfer-Encoding: chunked\r\n\r\n100001\r\n", 413);
        row("chunks over 1 MiB together",
            post + "Transfer-Encoding: chunked\r\n\r\n" +
                chunked(std::vector<std::string>(17, kib64)),
            413);
        row("chunks of 1 MiB together",
            post + "Transfer-Encoding: chunked\r\n\r\n" +
                chunked(std::vector<std::string>(16, kib64)),
            200);
        row("a chunk size no number",
            post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400);
        row("a form of 100 KiB",
            post +
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 102400\r\n\r\n" +
                std::string(102400, 'a'),
            200);
    }
    void framing() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RunningService running(nullptr);
        const std::string answer = exchange(running.port(), request.toStdString());
        QCOMPARE(QString::fromStdString(statusLine(answer)).section(u' ', 0, 1),
                 QStringLiteral("HTTP/1.1 %1").arg(status));
        if (status != 200) {
            QVERIFY(answer.find("\r\nConnection: close\r\n") != std::string::npos);
            QVERIFY(answer.find("</h1><p>") != std::string::npos);
        }
        // The service goes on answering.
        QCOMPARE(statusOf(running.client().Get(echo + "x")), 200);
    }

    // Requests hidden in a body, a chunk extension or after a message that cannot be framed
    // never run; a request that follows a well-framed one on a kept connection runs. The
    // client sends everything at once and reads until the service closes.
    void hiddenRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<bool>("nextRuns");
        const auto row = [](const char* name, const std::string& request, const char* answers,
                            bool nextRuns) {
            QTest::newRow(name) << QByteArray::fromStdString(request) << answers << nextRuns;
        };
        const std::string next = "GET " + echo + "next HTTP/1.1\r\nHost: a\r\n\r\n";
        const std::string post = "POST /ReverseString HTTP/1.1\r\nHost: a\r\n";

        row("1.0, chunked, keep-alive",
            "POST /ReverseString HTTP/1.0\r\nConnection: Keep-Alive\r\n"
            "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" +
                next,
            "400", false);
        row("1.0, length, keep-alive in lower case",
            "POST /ReverseString HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\n"
            "abc" +
                next,
            "200 200", true);
        row("1.0 without keep-alive", "GET " + echo + "first HTTP/1.0\r\n\r\n" + next, "200",
            false);
        row("1.1 asking to close",
            "GET " + echo + "first HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n" + next, "200",
            false);
        row("a request in a quoted chunk extension",
            post + "Transfer-Encoding: chunked\r\n\r\n3;a=\"x\r\n" + next +
                "\"\r\nabc\r\n0\r\n\r\n",
            "400", false);
        row("a well-formed chunk extension",
            post + "Transfer-Encoding: chunked\r\n\r\n3;a=\"x y\";b\r\nabc\r\n0\r\n\r\n" + next,
            "200 200", true);
        row("a trailer after the chunks",
            post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n" + next,
            "200 200", true);
        row("a request as the body of an unknown coding",
            post + "Transfer-Encoding: gzip\r\n\r\n" + next, "501", false);
        row("chunked, then another coding",
            post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + next, "501", false);
        row("a length that is a list", post + "Content-Length: 0, 74\r\n\r\n" + next, "400", false);
        row("a blank after the version", "GET /Param HTTP/1.1 \r\n\r\n" + next, "400", false);
        row("a bare CR in Host", "GET " + echo + "x HTTP/1.1\r\nHost: a\rb\r\n\r\n" + next, "400",
            false);
        row("a NUL in a header",
            "GET " + echo + "x HTTP/1.1\r\nHost: a\r\nX: a" + std::string(1, '\0') + "b\r\n\r\n" +
                next,
            "400", false);
        row("a line feed alone ending a chunk",
            post + "Transfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n" + next, "400", false);
    }
    void hiddenRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QString, statuses);
        QFETCH(bool, nextRuns);
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.requestDeadline = std::chrono::milliseconds(500);
        });
        const int fd = connectTo(running.port());
        sendAll(fd, request.toStdString());
        ::shutdown(fd, SHUT_WR);
        const std::string answer = readAll(fd);
        ::close(fd);
        QCOMPARE(::statuses(answer), statuses);
        QCOMPARE(answer.find("{\"result\":[\"next\"]}") != std::string::npos, nextRuns);
        for (const QString& status : statuses.split(u' ', Qt::SkipEmptyParts))
            if (status != u"200")
                QVERIFY2(answer.find("\r\nConnection: close\r\n") != std::string::npos &&
                             answer.find("</h1><p>") != std::string::npos,
                         answer.c_str());
    }

    // "Expect: 100-continue" is answered before the body is sent, unless the body is refused.
    void continueBeforeTheBody() {
        RunningService running(nullptr);
        const int fd = connectTo(running.port());
        sendAll(fd, "POST /ReverseString HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                    "Content-Length: 3\r\nConnection: close\r\n\r\n");
        char buffer[64] = {};
        QCOMPARE(std::string(buffer, std::size_t(::recv(fd, buffer, sizeof buffer, 0))),
                 std::string("HTTP/1.1 100 Continue\r\n\r\n"));
        sendAll(fd, "abc");
        QCOMPARE(statusLine(readAll(fd)), std::string("HTTP/1.1 200 OK"));
        ::close(fd);

        const std::string refused =
            exchange(running.port(), "POST /ReverseString HTTP/1.1\r\nHost: a\r\n"
                                     "Expect: 100-continue\r\nContent-Length: 2000000\r\n\r\n");
        QCOMPARE(statusLine(refused), std::string("HTTP/1.1 413 Payload Too Large"));

        // HTTP/1.0 knows no interim answers: the body is simply waited for.
        const int old = connectTo(running.port());
        sendAll(old, "POST /ReverseString HTTP/1.0\r\nExpect: 100-continue\r\n"
                     "Content-Length: 3\r\n\r\n");
        QTest::qWait(200);
        sendAll(old, "abc");
        QCOMPARE(statusLine(readAll(old)), std::string("HTTP/1.1 200 OK"));
        ::close(old);
    }

    // Requests sent together are answered in order; a body, even one that looks like a
    // request, is no request of its own.
    void pipelined() {
        RunningService running(nullptr);
        const std::string requests =
            "GET " + echo + "one HTTP/1.1\r\nHost: a\r\n\r\n" + "GET " + echo +
            "two HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello" + "GET " + echo +
            "three HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
            chunked({"GET " + echo + "body HTTP/1.1\r\nHost: a\r\n\r\n"});
        const int fd = connectTo(running.port());
        sendAll(fd, requests);
        ::shutdown(fd, SHUT_WR);
        std::string answer;
        for (int i = 0; i < 3; ++i)
            answer += test::readAnswer(fd);
        QCOMPARE(readAll(fd), std::string()); // and nothing more
        ::close(fd);
        const std::size_t one = answer.find("{\"result\":[\"one\"]}");
        const std::size_t two = answer.find("{\"result\":[\"two\"]}");
        const std::size_t three = answer.find("{\"result\":[\"three\"]}");
        QVERIFY2(one != std::string::npos && two != std::string::npos && three != std::string::npos,
                 answer.c_str());
        QVERIFY(one < two && two < three);
    }

    // Clients that send a head one byte at a time hold no worker: with more of them than
    // workers, a device is still answered. A request not read in full by the deadline is
    // answered 408.
    void slowClients() {
        RunningService patient(nullptr, [](service::ServiceOptions& o) {
            o.limits.workers = 2;
            o.limits.requestDeadline = std::chrono::minutes(10);
        });
        {
            std::vector<std::unique_ptr<Trickler>> slow;
            for (int i = 0; i < 6; ++i)
                slow.push_back(std::make_unique<Trickler>(patient.port()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const test::http::Result r = patient.client().Get(echo + "device");
            QVERIFY(r);
            QCOMPARE(r->status, 200);
        }

        RunningService strict(nullptr, [](service::ServiceOptions& o) {
            o.limits.requestDeadline = std::chrono::milliseconds(300);
        });
        const Trickler slow(strict.port());
        QTRY_VERIFY_WITH_TIMEOUT(slow.ended(), 30000);
        QCOMPARE(statusLine(slow.answer()), std::string("HTTP/1.1 408 Request Timeout"));
    }

    // Idle keep-alive connections hold no worker: with more of them than workers, a new
    // device is answered at once, and they can still be used.
    void idleKeepAlive() {
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.workers = 2;
            o.limits.keepAliveTimeout = std::chrono::minutes(10);
        });
        std::vector<std::unique_ptr<test::http::Client>> idle;
        for (int i = 0; i < 6; ++i) {
            idle.push_back(std::make_unique<test::http::Client>(running.client()));
            idle.back()->set_keep_alive(true);
            QCOMPARE(statusOf(idle.back()->Get(echo + "first")), 200);
        }
        test::http::Client device = running.client();
        device.set_read_timeout(20);
        const test::http::Result r = device.Get(echo + "new");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        for (auto& c : idle) {
            const test::http::Result again = c->Get(echo + "again");
            QVERIFY(again);
            QCOMPARE(again->body, std::string("{\"result\":[\"again\"]}"));
        }
    }

    // Over the limit, a connection from the same address gets 503 and is closed; another
    // address is served, and a closed connection makes room.
    void connectionsPerAddress() {
        RunningService running(
            nullptr, [](service::ServiceOptions& o) { o.limits.connectionsPerAddress = 3; });
        std::vector<int> open;
        for (int i = 0; i < 3; ++i)
            open.push_back(connectTo(running.port()));
        const int over = connectTo(running.port());
        QCOMPARE(statusLine(readAll(over)), std::string("HTTP/1.1 503 Service Unavailable"));
        ::close(over);
        const std::string request = "GET " + echo + "x HTTP/1.1\r\nHost: a\r\n\r\n";
        QCOMPARE(statusLine(exchange(running.port(), request, "127.0.0.2")),
                 std::string("HTTP/1.1 200 OK"));
        ::close(open.back());
        open.pop_back();
        // Once the service has seen the close (each attempt is a connection of its own too).
        bool served = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            served || (served = statusLine(exchange(running.port(), request)) == "HTTP/1.1 200 OK"),
            30000);
        for (const int fd : open)
            ::close(fd);
    }

    // Clients that ask for a large answer and never read it hold no worker and delay no one:
    // with more of them than workers, a device is answered while they all still wait for
    // their answers.
    void clientsThatNeverRead() {
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.workers = 2;
            o.limits.writeTimeout = std::chrono::minutes(10);
        });
        const std::string big(4 * 1024 * 1024, 'x');
        test::writeFile(running.root() + QStringLiteral("/big.js"), QByteArray::fromStdString(big));

        std::vector<int> stalled;
        for (int i = 0; i < 8; ++i) {
            stalled.push_back(connectTo(running.port(), "127.0.0.2", 4096));
            sendAll(
                stalled.back(),
                "GET /big.js HTTP/1.1\r\nHost: a\r\n\r\nGET /big.js HTTP/1.1\r\nHost: a\r\n\r\n");
        }
        // Their answers fill the sockets' buffers and wait there.
        QTest::qWait(300);
        test::http::Client device = running.client("127.0.0.3");
        const test::http::Result r = device.Get(echo + "device");
        QVERIFY(r);
        QCOMPARE(r->body, std::string("{\"result\":[\"device\"]}"));
        for (const int fd : stalled)
            QVERIFY(!closedByService(fd));
        for (const int fd : stalled)
            ::close(fd);
    }

    // At the cap on all connections, the one that has waited longest for a request is closed
    // to make room: a device from another address is answered.
    void connectionCap() {
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.maxConnections = 6;
            o.limits.requestDeadline = std::chrono::minutes(10);
            o.limits.keepAliveTimeout = std::chrono::minutes(10);
        });
        std::vector<int> idle;
        for (int i = 0; i < 6; ++i)
            idle.push_back(connectTo(running.port(), "127.0.0.2"));
        QTRY_COMPARE(running.service().connections(), 6);
        test::http::Client device = running.client("127.0.0.3");
        device.set_keep_alive(true);
        test::http::Result r = device.Get(echo + "device");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QTRY_VERIFY(closedByService(idle.front()));
        for (std::size_t i = 1; i < idle.size(); ++i)
            QVERIFY(!closedByService(idle[i]));
        // The device's own connection, now the newest, stays.
        r = device.Get(echo + "again");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        for (const int fd : idle)
            ::close(fd);
    }

    // Floods of ranges and of unfinished bodies from many addresses: what the service holds
    // stays bounded while they last, a device is answered, and the memory goes back once they
    // end.
    void floods() {
        service::setUpProcess(); // as the program does before serving
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.requestDeadline = std::chrono::minutes(10);
        });
        test::writeFile(running.root() + QStringLiteral("/page.js"), QByteArray(24 * 1024, 'j'));
        QCOMPARE(running.client().Get("/page.js")->status, 200);
        const qint64 before = residentBytes();

        // 2 700 ranges of the whole file in one 8 KB header: the file once, whole.
        std::string ranges = "bytes=0-";
        for (int i = 1; i < 2700; ++i)
            ranges += ",0-";
        const std::string rangeRequest =
            "GET /page.js HTTP/1.1\r\nHost: a\r\nRange: " + ranges + "\r\n\r\n";
        for (int i = 0; i < 20; ++i) {
            const std::string answer = exchange(running.port(), rangeRequest);
            QCOMPARE(statusLine(answer), std::string("HTTP/1.1 200 OK"));
            QVERIFY(answer.size() < 26 * 1024);
        }

        // 12 addresses, 64 connections each, every one half-way through a 1 MiB body.
        const std::string head = "POST /ReverseString HTTP/1.1\r\nHost: a\r\n"
                                 "Content-Length: 1048576\r\n\r\n";
        const std::string half(512 * 1024, 'b');
        std::vector<int> flood;
        for (int a = 0; a < 12; ++a) {
            const std::string from = "127.0.1." + std::to_string(a + 1);
            for (int i = 0; i < 64; ++i) {
                const int fd = connectTo(running.port(), from.c_str());
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                sendAll(fd, head);
                flood.push_back(fd);
            }
        }
        // Each sends what its socket takes at once, again and again, until all is sent or
        // refused.
        std::vector<std::size_t> sent(flood.size(), 0);
        for (bool progress = true; progress;) {
            progress = false;
            for (std::size_t i = 0; i < flood.size(); ++i) {
                if (sent[i] >= half.size())
                    continue;
                const ssize_t n = ::send(flood[i], half.data() + sent[i], half.size() - sent[i],
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    sent[i] += std::size_t(n);
                    progress = true;
                }
            }
            if (progress)
                QTest::qWait(5);
        }
        const qint64 during = residentBytes();
        qInfo("resident: %lld MB before, %lld MB during the flood", before >> 20, during >> 20);
        QVERIFY2(during - before < 150ll * 1024 * 1024, qPrintable(QString::number(during >> 20)));
        test::http::Client device = running.client("127.0.0.200");
        const test::http::Result r = device.Post("/ReverseString", "{}", "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 200);

        for (const int fd : flood)
            ::close(fd);
        QTRY_COMPARE_WITH_TIMEOUT(running.service().connections(), 0, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(residentBytes() - before < 50ll * 1024 * 1024,
                                  qPrintable(QString::number((residentBytes() - before) >> 20)),
                                  30000);
    }

    // Only the networks allowed are served; others get 403 before their request is read.
    // This machine is always served.
    void allowedNetworks() {
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.allow = service::AllowList::parse("127.0.0.3/32, 10.0.0.0/8");
        });
        const std::string request = "POST /ReverseString HTTP/1.1\r\nHost: a\r\n"
                                    "Content-Length: 5\r\n\r\nhello";
        const std::string refused = exchange(running.port(), request, "127.0.0.2");
        QCOMPARE(statusLine(refused), std::string("HTTP/1.1 403 Forbidden"));
        QVERIFY(refused.find("\r\nConnection: close\r\n") != std::string::npos);
        QVERIFY(QString::fromStdString(refused).contains(
            QStringLiteral("ამ მისამართიდან სერვისთან დაკავშირება არ შეიძლება.")));
        for (const char* from : {"127.0.0.3", "127.0.0.1"})
            QCOMPARE(statusLine(exchange(running.port(), request, from)),
                     std::string("HTTP/1.1 200 OK"));
        QVERIFY_THROWS_EXCEPTION(Error, service::AllowList::parse("192.168.1.0/33"));
        QVERIFY_THROWS_EXCEPTION(Error, service::AllowList::parse("192.168.1.x"));
        QCOMPARE(service::AllowList::parse(" 192.168.1.7/24 ,::1").text(),
                 std::string("192.168.1.0/24,::1/128"));
        // The one loopback rule, also for an address as a request carries it.
        const std::pair<const char*, bool> loopback[] = {
            {"127.0.0.1", true},  {"::1", true},       {"::ffff:127.0.0.1", true},
            {"127.0.0.2", false}, {"10.0.0.1", false}, {"::ffff:10.0.0.1", false},
            {"", false},          {"local", false}};
        for (const auto& [address, expected] : loopback)
            QVERIFY2(service::isLoopback(std::string_view(address)) == expected, address);
    }

    // Stopping closes the connections of slow and idle clients and returns.
    void stopWhileClientsAreConnected() {
        RunningService running(nullptr, [](service::ServiceOptions& o) {
            o.limits.requestDeadline = std::chrono::minutes(10);
            o.limits.keepAliveTimeout = std::chrono::minutes(10);
        });
        test::http::Client idle = running.client();
        idle.set_keep_alive(true);
        QCOMPARE(statusOf(idle.Get(echo + "x")), 200);
        const int silent = connectTo(running.port());
        std::vector<std::unique_ptr<Trickler>> slow;
        for (int i = 0; i < 4; ++i)
            slow.push_back(std::make_unique<Trickler>(running.port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::atomic<bool> stopped{false};
        std::thread stopping([&] {
            running.service().stop();
            stopped = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
        stopping.join();
        for (const auto& t : slow)
            QTRY_VERIFY_WITH_TIMEOUT(t->ended(), 30000);
        char byte;
        QCOMPARE(::recv(silent, &byte, 1, 0), ssize_t(0));
        ::close(silent);
    }
};

QTEST_GUILESS_MAIN(ServiceConnectionsTest)
#include "tst_service_connections.moc"
