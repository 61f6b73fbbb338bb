// What a client can make the service spend: heads, bodies and their framing, slow and idle
// connections, connections of one address, and stopping while clients are connected. The
// requests are written by hand on plain sockets.
#include "runningservice.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using test::RunningService;

namespace {

const std::string echo = "/datasnap/rest/TServerMethods2/EchoString/";

// A connected socket from `from` to the service; reads give up after 30 s.
int connectTo(int port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, "127.0.0.1", &service.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0)
        qFatal("cannot connect to the service");
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

// Everything read until the service closes the connection (or 30 s pass without a byte).
std::string readAll(int fd) {
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    return answer;
}

// One answer: its head and as much body as its Content-Length gives (the empty text when the
// connection ends first).
std::string readAnswer(int fd) {
    std::string answer;
    char byte;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &byte, 1, 0) != 1)
            return std::string();
        answer += byte;
    }
    const std::size_t at = answer.find("\r\nContent-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 18));
    for (char buffer[4096]; length > 0;) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, length), 0);
        if (n <= 0)
            return std::string();
        answer.append(buffer, std::size_t(n));
        length -= std::size_t(n);
    }
    return answer;
}

// Sends the bytes and reads one answer.
std::string exchange(int port, const std::string& bytes, const char* from = "127.0.0.1") {
    const int fd = connectTo(port, from);
    sendAll(fd, bytes);
    std::string answer = readAnswer(fd);
    ::close(fd);
    return answer;
}

std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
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
            answer += readAnswer(fd);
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
