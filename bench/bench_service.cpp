// bench-service: how much the HTTP service adds to the core's work. It fills a scratch SQLite
// database like the demo restaurant, serves it on 127.0.0.1, and times the same reads once
// through the core directly and once as GET requests from several keep-alive clients, then
// the order round of a device (occupy a table, place lines, free it), without and with request
// keys. Prints the times and their ratios. Usage: bench-service [requests per client, default 2000]
#include "db/connectionfile.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema.h"
#include "service.h"
#include "stock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include "httpclient.h"
#include <thread>
#include <vector>

using namespace velmora;

namespace {

constexpr int clients = 8;

void fill(db::Db& d) {
    db::Query dish(d,
                   QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                  "raodenoba, momwodebeli) VALUES (:N, 1, 2.5, :T, 100, 'შპს')"));
    for (int i = 0; i < 30; ++i)
        dish.bindText(QStringLiteral("N"), QStringLiteral("კერძი %1").arg(i))
            .bindText(QStringLiteral("T"), QStringLiteral("ტიპი %1").arg(i % 5))
            .exec();
    db::Query table(
        d, QStringLiteral("INSERT INTO busytable (Busy, TableNum, USERNUM) VALUES (0, :T, 0)"));
    for (int n = 1; n <= clients; ++n)
        table.bind(QStringLiteral("T"), n).exec();
    db::Query(d,
              QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ტიპი 0', 'a')"))
        .exec();
}

// Runs `work(client)` on every client at once; returns the milliseconds it took.
template <typename Work> qint64 timed(Work work) {
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { work(c); });
    for (std::thread& t : threads)
        t.join();
    return clock.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int perClient = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QTextStream out(stdout);

    QTemporaryDir dir;
    const db::ConnectionSettings settings =
        db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("DB1.sqlite")));
    {
        db::Db d = db::Db::open(settings, db::OpenMode::Create);
        db::createSchema(d);
        fill(d);
    }
    service::ServiceOptions options;
    options.root = dir.path();
    options.database = settings;
    service::Service svc(options);
    const int port = svc.start(QStringLiteral("127.0.0.1"), 0);

    const qint64 direct = timed([&](int) {
        db::Db d = db::Db::open(settings);
        for (int i = 0; i < perClient; ++i)
            stock::allByType(d);
    });
    const qint64 http = timed([&](int) {
        test::http::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        for (int i = 0; i < perClient; ++i)
            c.Get("/kerdzebi");
    });
    const int rounds = perClient / 10;
    // A device's order round; `keyed`: each change carries a fresh Idempotency-Key, as the
    // waiter app sends them.
    const auto orderRounds = [&](bool keyed) {
        return timed([&](int client) {
            test::http::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            const std::string table = std::to_string(client + 1);
            int n = 0;
            const auto headers = [&] {
                return keyed
                           ? test::http::Headers{{"Idempotency-Key", "k" + std::to_string(client) +
                                                                         "-" + std::to_string(++n)}}
                           : test::http::Headers{};
            };
            for (int i = 0; i < rounds; ++i) {
                c.Put("/busytable", headers(),
                      "{\"table\":" + table + ",\"busy\":1,\"oficiant\":\"w\"}",
                      "application/json");
                c.Post("/shekveta", headers(),
                       "[{\"table\":" + table + ",\"kerdzi_n\":1,\"raodenoba\":1}]",
                       "application/json");
                c.Put("/busytable", headers(),
                      "{\"table\":" + table + ",\"busy\":0,\"oficiant\":\"w\"}",
                      "application/json");
            }
        });
    };
    const qint64 orders = orderRounds(false);
    const qint64 keyedOrders = orderRounds(true);
    svc.stop();

    const int reads = clients * perClient;
    out << "menu reads: " << reads << " by " << clients << " clients\n"
        << "  core directly   " << direct << " ms\n"
        << "  GET /kerdzebi   " << http << " ms  (ratio HTTP/core "
        << double(http) / double(std::max<qint64>(direct, 1)) << ")\n"
        << "device order rounds (occupy, place a line, free): " << clients * rounds << "\n"
        << "  " << orders << " ms, " << double(orders) / (clients * rounds) << " ms per round\n"
        << "  with Idempotency-Keys: " << keyedOrders << " ms, "
        << double(keyedOrders) / (clients * rounds) << " ms per round\n";
    return 0;
}
