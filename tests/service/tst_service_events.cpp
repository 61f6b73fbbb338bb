// What the devices follow the floor by: GET "/events", which tells of every change to the
// database as it happens, and GET "/floor", the busy tables with their order and waiter.
#include "db/query.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace velmora;
using test::header;

namespace {

// Tables 1 to 6, table 2 held by ნინო with order 7.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 6, inctb = 7"));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (:B, :O, :T, :U)"));
    for (int n = 1; n <= 6; ++n)
        table.bind(QStringLiteral("B"), n == 2 ? 1 : 0)
            .bindText(QStringLiteral("O"), n == 2 ? QStringLiteral("ნინო") : QString())
            .bind(QStringLiteral("T"), n)
            .bind(QStringLiteral("U"), n == 2 ? 7 : 0)
            .exec();
}

// An open event stream read from a plain socket.
class Stream {
public:
    explicit Stream(int port) : fd_(test::connectTo(port)) {
        test::sendAll(fd_, "GET /events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
    }
    ~Stream() { ::close(fd_); }

    // Reads until `text` has come after what was taken before; false after 20 s without it.
    bool waitFor(const std::string& text) {
        QDeadlineTimer deadline(20000);
        for (;;) {
            const std::size_t at = seen_.find(text, taken_);
            if (at != std::string::npos) {
                taken_ = at + text.size();
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (deadline.hasExpired() || ::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen_.append(buffer, std::size_t(n));
        }
    }
    // Takes whatever arrives for `ms` milliseconds.
    void pump(int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            seen_.append(buffer, std::size_t(n));
        }
    }
    // How many change events came so far.
    int changes() const {
        int n = 0;
        for (std::size_t at = seen_.find("data: "); at != std::string::npos;
             at = seen_.find("data: ", at + 1))
            ++n;
        return n;
    }
    const std::string& seen() const { return seen_; }

private:
    int fd_;
    std::string seen_;
    std::size_t taken_ = 0;
};

} // namespace

class ServiceEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A stream begins with its head and a first event, tells of a table opened through the
    // service and of a line written by another program, and shows signs of life between.
    void changesAreTold() {
        test::ServedDatabase served(seed);
        test::RunningService& running = served.running();
        running.service().stop();
        test::RunningService quick(&served.scratch().settings(), [](service::ServiceOptions& o) {
            o.eventsHeartbeat = std::chrono::milliseconds(200);
        });
        Stream stream(quick.port());
        QVERIFY2(stream.waitFor("\r\n\r\nretry: 2000\n\ndata: "), stream.seen().c_str());
        QVERIFY(stream.waitFor("\n\n"));
        const std::string head = stream.seen().substr(0, stream.seen().find("\r\n\r\n"));
        for (const char* line : {"HTTP/1.1 200 OK", "Content-Type: text/event-stream",
                                 "Cache-Control: no-cache", "Connection: close"})
            QVERIFY2(head.find(line) != std::string::npos, head.c_str());
        QVERIFY2(head.find("Content-Length") == std::string::npos, head.c_str());
        QVERIFY(stream.waitFor(": ping\n\n"));

        test::http::Client c = quick.client();
        QVERIFY(c.Put("/busytable", "{\"table\":4,\"busy\":1,\"oficiant\":\"ანა\"}",
                      "application/json"));
        QVERIFY2(stream.waitFor("data: "), stream.seen().c_str());
        QVERIFY(stream.waitFor("\n\n"));

        db::Db d = served.open();
        test::exec(d, QStringLiteral("UPDATE busytable SET OFICIANT = 'გია' WHERE TableNum = 4"));
        QVERIFY2(stream.waitFor("data: "), stream.seen().c_str());

        // Streams end with the service, which does not wait for them.
        quick.service().stop();
        QVERIFY(!stream.waitFor("data: "));
    }

    // Only changes are told: reads on many connections (and the connections they open) and a
    // request key's claim raise no event; one write, through the service or by another
    // program, raises one on each stream, however many connections look at it afterwards.
    void onlyChangesAreTold() {
        test::ServedDatabase served(seed);
        const int port = served.running().port();
        Stream first(port);
        Stream second(port);
        for (Stream* s : {&first, &second})
            QVERIFY2(s->waitFor("data: ") && s->waitFor("\n\n"), s->seen().c_str());
        // Reads of every kind, the same answers from several connections and each table's
        // order apart (made afresh, not kept), from eight clients at once.
        auto readEverywhere = [&] {
            std::vector<std::thread> clients;
            std::atomic<int> failed{0};
            for (int i = 0; i < 8; ++i)
                clients.emplace_back([&, i] {
                    test::http::Client c = served.client();
                    c.set_keep_alive(i % 2 == 0);
                    for (int round = 0; round < 3; ++round)
                        for (const std::string& path : std::vector<std::string>{
                                 "/floor", "/ofi", "/Param", "/busytable", "/kerdzebi",
                                 "/shekveta?table=" + std::to_string(1 + (i + round) % 6),
                                 "/samza?ofi=" + std::to_string(i * 3 + round)}) {
                            const test::http::Result r = c.Get(path);
                            if (!r || r->status != 200)
                                ++failed;
                        }
                });
            for (std::thread& t : clients)
                t.join();
            QCOMPARE(failed.load(), 0);
        };
        // Several of the service's looks at the database (one each 250 ms).
        auto settle = [&] {
            first.pump(1500);
            second.pump(1500);
        };
        readEverywhere();
        settle();
        QCOMPARE(first.changes(), 1);
        QCOMPARE(second.changes(), 1);

        test::http::Client c = served.client();
        const test::http::Result opened =
            c.Put("/busytable", {{"Idempotency-Key", "events-test-1"}},
                  "{\"table\":4,\"busy\":1,\"oficiant\":\"ანა\"}", "application/json");
        QVERIFY(opened && opened->status == 200);
        readEverywhere();
        settle();
        QCOMPARE(first.changes(), 2);
        QCOMPARE(second.changes(), 2);

        QString output;
        QVERIFY2(test::shell(served.scratch().settings(),
                             QStringLiteral("UPDATE busytable SET OFICIANT = 'გია' WHERE "
                                            "TableNum = 4"),
                             &output) == 0,
                 qPrintable(output));
        readEverywhere();
        settle();
        QCOMPARE(first.changes(), 3);
        QCOMPARE(second.changes(), 3);
    }

    // A PostgreSQL database without the change counter has no stream: the devices keep
    // looking for themselves.
    void noStreamWithoutChangeCounter() {
        test::ServedDatabase served(seed);
        if (served.scratch().settings().engine != db::Engine::PostgreSQL)
            QSKIP("only PostgreSQL databases can lack the change counter");
        db::Db d = served.open();
        d.execute(QStringLiteral("DROP FUNCTION velmora_count_change() CASCADE"));
        const test::http::Result r = served.client().Get("/events");
        QVERIFY(r);
        QCOMPARE(r->status, 503);
        QCOMPARE(header(r, "Content-Type"), std::string("text/html; charset=UTF-8"));
    }

    void floor() {
        test::ServedDatabase served(seed);
        test::http::Client c = served.client();
        test::http::Result r = c.Get("/floor");
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(r->body),
                 QStringLiteral("[{\"Table\":2,\"Busy\":1,\"USER\":7,\"OFICIANT\":\"ნინო\"}]"));
        QCOMPARE(header(r, "Content-Type"), std::string("application/json; charset=\"UTF-8\""));
        // Freed, no table is busy: the empty answer.
        QVERIFY(c.Put("/busytable", "{\"table\":2,\"busy\":0,\"oficiant\":\"ნინო\"}",
                      "application/json"));
        r = c.Get("/floor");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, std::string());
        r = c.Post("/floor", "", "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 400);
    }
};

QTEST_GUILESS_MAIN(ServiceEventsTest)
#include "tst_service_events.moc"
