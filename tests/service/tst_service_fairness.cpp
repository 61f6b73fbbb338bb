// One address cannot crowd out another: its requests wait for their own turn at the workers and
// at the SQLite writer, and the cap on connections closes only connections never vouched for.
#include "db/query.h"
#include "runningservice.h"
#include "sqlitewriter.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

using Clock = std::chrono::steady_clock;

// Tables 1 to 40 free, the counter at 40; a dish whose type has a cook.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 40, inctb = 40"));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (0, '', :T, 0)"));
    for (int n = 1; n <= 40; ++n)
        table.bind(QStringLiteral("T"), n).exec();
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba) VALUES ('ხინკალი', 0.5, 1, 'ცხელი', 1000)"));
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი')"));
}

// One answer's head, read by hand.
std::string readHead(int fd) {
    std::string answer;
    char byte;
    while (answer.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1)
        answer += byte;
    return answer;
}

std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Whether the service has closed the connection, without reading what it sent.
bool closedByService(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

const std::string echo =
    "GET /datasnap/rest/TServerMethods2/EchoString/x HTTP/1.1\r\nHost: a\r\n\r\n";

} // namespace

class ServiceFairnessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One address floods PUT "/busytable" on all 64 of its connections while a device of
    // another address does its order rounds: every round succeeds. The rule is that the
    // device's requests are served in turn, never refused; the time bound below only catches
    // a device held up behind the flood (before, 12 of 14 rounds failed at once). It is
    // generous because this machine's speed is not what the test measures.
    void floodDoesNotHoldUpADevice() {
        // Both addresses are hand-helds of the restaurant's network (trusted, as --devices).
        test::ServedDatabase served(seed, [](service::ServiceOptions& o) {
            o.devices = service::AllowList::parse("127.0.0.2,127.0.0.3");
        });
        std::atomic<bool> stop{false};
        std::atomic<int> flooded{0};
        std::vector<std::thread> flood;
        for (int i = 0; i < 64; ++i)
            flood.emplace_back([&, i] {
                test::http::Client c = served.client("127.0.0.2");
                c.set_keep_alive(true);
                for (int n = 0; !stop; ++n) {
                    const std::string body = "{\"table\":1,\"busy\":" + std::to_string(n % 2) +
                                             ",\"oficiant\":\"f" + std::to_string(i) + "\"}";
                    const test::http::Result r = c.Put("/busytable", body, "application/json");
                    if (r && r->status == 200)
                        ++flooded;
                }
            });
        QTRY_VERIFY_WITH_TIMEOUT(flooded.load() > 200, 60000);

        const int before = flooded.load();
        test::http::Client device = served.client("127.0.0.3");
        device.set_keep_alive(true);
        Clock::duration longest{};
        QStringList failures;
        const auto timed = [&](const char* what, int table, auto send) {
            const Clock::time_point start = Clock::now();
            test::http::Result r = send();
            longest = std::max(longest, Clock::now() - start);
            if (!r || r->status != 200)
                failures << QStringLiteral("%1 of table %2: %3")
                                .arg(QLatin1String(what))
                                .arg(table)
                                .arg(r ? QString::number(r->status)
                                       : QString::fromStdString(r.error()));
            return r;
        };
        for (int table = 2; table < 16; ++table) {
            const std::string t = std::to_string(table);
            timed("PUT", table, [&] {
                return device.Put("/busytable",
                                  "{\"table\":" + t + ",\"busy\":1,\"oficiant\":\"ნინო\"}",
                                  "application/json");
            });
            const test::http::Result placed = timed("POST", table, [&] {
                return device.Post("/shekveta",
                                   "[{\"table\":" + t + ",\"kerdzi_n\":1,\"raodenoba\":2}]",
                                   "application/json");
            });
            const test::http::Result listed =
                timed("GET", table, [&] { return device.Get("/shekveta?table=" + t); });
            if (placed && listed && (placed->body.empty() || listed->body != placed->body))
                failures << QStringLiteral("table %1 lists other lines").arg(table);
        }
        const int duringRounds = flooded.load() - before;
        stop = true;
        for (std::thread& t : flood)
            t.join();
        qInfo("flood writes during the rounds: %d; the device's longest wait: %lld ms",
              duringRounds,
              qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(longest < std::chrono::seconds(5));
        QVERIFY(duringRounds > 0); // the flood was written all along
        db::Db d = served.open();
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable WHERE Busy = 1 "
                                               "AND TableNum BETWEEN 2 AND 15")),
                 14);
    }

    // The SQLite writer takes its clients in turn, each one's work in the order it came: work
    // handed in by one client after another's backlog goes next.
    void writerTakesClientsInTurn() {
        test::ServedDatabase served(seed); // the database the writer's connection opens
        service::SqliteWriter writer;
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        std::atomic<bool> holding{false};
        std::string order;
        std::thread holder([&] {
            writer.run("a", [&](db::Db&) {
                holding = true;
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return open; });
                return 0;
            });
        });
        QTRY_VERIFY(holding.load());
        std::vector<std::thread> clients;
        const auto handIn = [&](const char* client, std::size_t waitingAfter) {
            clients.emplace_back([&, client] {
                writer.run(client, [&](db::Db&) {
                    std::lock_guard lock(mutex);
                    order += client;
                    return 0;
                });
            });
            QTRY_COMPARE(writer.waiting(), waitingAfter);
        };
        // The first of "a" holds the writer; three more of "a" wait, then three of "b".
        for (std::size_t i = 1; i <= 3; ++i)
            handIn("a", i);
        for (std::size_t i = 4; i <= 6; ++i)
            handIn("b", i);
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
        holder.join();
        for (std::thread& t : clients)
            t.join();
        QCOMPARE(QString::fromStdString(order), QStringLiteral("bababa"));
    }

    // At the cap on connections, only a connection never vouched for is closed to make room:
    // an event stream and an idle kept-alive connection of this machine (vouched for by the
    // service's answer) stay. When only vouched connections are open, the newcomer gets 503.
    void evictionSparesVouchedConnections() {
        test::ServedDatabase served(seed, [](service::ServiceOptions& o) {
            o.limits.maxConnections = 3;
            o.limits.requestDeadline = std::chrono::minutes(10);
            o.limits.keepAliveTimeout = std::chrono::minutes(10);
        });
        test::RunningService& running = served.running();
        const int port = running.port();

        const int stream = test::connectTo(port);
        test::sendAll(stream, "GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
        QCOMPARE(statusLine(readHead(stream)), std::string("HTTP/1.1 200 OK"));
        const int kept = test::connectTo(port);
        test::sendAll(kept, echo);
        QCOMPARE(statusLine(test::readAnswer(kept)), std::string("HTTP/1.1 200 OK"));
        const int unknown = test::connectTo(port, "127.0.0.2");
        QTRY_COMPARE(running.service().connections(), 3);

        // The newcomer is served; the connection that never sent anything made room.
        const int newcomer = test::connectTo(port, "127.0.0.3");
        test::sendAll(newcomer, echo);
        QCOMPARE(statusLine(test::readAnswer(newcomer)), std::string("HTTP/1.1 200 OK"));
        QTRY_VERIFY(closedByService(unknown));
        QVERIFY(!closedByService(stream));
        QVERIFY(!closedByService(kept));
        ::close(newcomer);
        ::close(unknown);
        QTRY_COMPARE(running.service().connections(), 2);

        // Three vouched connections: nothing may be closed for a fourth.
        const int second = test::connectTo(port);
        test::sendAll(second, echo);
        QCOMPARE(statusLine(test::readAnswer(second)), std::string("HTTP/1.1 200 OK"));
        const int refused = test::connectTo(port, "127.0.0.4");
        const std::string page = test::readAnswer(refused);
        QCOMPARE(statusLine(page), std::string("HTTP/1.1 503 Service Unavailable"));
        QVERIFY(page.find("\r\nRetry-After: 1\r\n") != std::string::npos);
        ::close(refused);
        for (const int fd : {stream, kept, second}) {
            QVERIFY(!closedByService(fd));
            ::close(fd);
        }
    }
};

QTEST_GUILESS_MAIN(ServiceFairnessTest)
#include "tst_service_fairness.moc"
