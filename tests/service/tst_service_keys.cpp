// Requests that carry an Idempotency-Key: a repeat of a request whose answer was lost gets
// that answer again and writes nothing, whichever connection, process or restart it comes
// through.
#include "db/query.h"
#include "db/requestkeys.h"
#include "db/schema.h"
#include "orders.h"
#include "runningservice.h"
#include "scratchdb.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QtTest>

#include <thread>

using namespace velmora;
using test::header;

namespace {

// Tables 1 to 9 free, table 5 occupied by order 41 with no line; a dish of a type with a cook.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 9, inctb = 41"));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (:B, 'ნიკა', :T, :U)"));
    for (int n = 1; n <= 9; ++n)
        table.bind(QStringLiteral("B"), n == 5 ? 1 : 0)
            .bind(QStringLiteral("T"), n)
            .bind(QStringLiteral("U"), n == 5 ? 41 : 0)
            .exec();
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba) VALUES ('ხინკალი', 0.5, 1, 'ცხელი', 100)"));
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი')"));
}

const std::string twoLines = "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2},"
                             "{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":0.5}]";
const std::string openSix = "{\"table\":6,\"busy\":1,\"oficiant\":\"ანა\"}";

test::http::Result send(test::http::Client& c, const std::string& method, const std::string& key,
                        const std::string& body) {
    const test::http::Headers headers{{"Idempotency-Key", key}};
    return method == "PUT" ? c.Put("/busytable", headers, body, "application/json")
                           : c.Post("/shekveta", headers, body, "application/json");
}

// An answer as a device reads it: the status, the headers it uses and the body.
std::string seen(const test::http::Result& r) {
    if (!r)
        return "(no answer: " + r.error() + ")";
    return std::to_string(r->status) + '\n' + header(r, "Content-Type") + '\n' +
           header(r, "Content-Encoding") + '\n' + r->body;
}

int lineCount(db::Db& d) {
    return test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi"));
}

} // namespace

class ServiceKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServedDatabase> served;

private Q_SLOTS:
    void init() { served = std::make_unique<test::ServedDatabase>(seed); }
    void cleanup() { served.reset(); }

    // Sent again (also after the service restarted), the request is answered as the first
    // time, byte for byte, and writes nothing; without a key the same request writes again.
    void repeatedRequests_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::newRow("lines") << QStringLiteral("POST") << QString::fromStdString(twoLines);
        QTest::newRow("open a table") << QStringLiteral("PUT") << QString::fromStdString(openSix);
    }
    void repeatedRequests() {
        QFETCH(QString, method);
        QFETCH(QString, body);
        test::http::Client c = served->client();
        db::Db d = served->open();
        const std::string m = method.toStdString(), b = body.toStdString();
        const std::string first = seen(send(c, m, "a-1", b));
        QVERIFY2(first.rfind("200\napplication/json; charset=\"UTF-8\"\ncharset=UTF-8\n[", 0) == 0,
                 first.c_str());
        const auto written = [&] { return std::pair(lineCount(d), settings::read(d).inctb); };
        const auto after = written();
        QCOMPARE(after, (m == "POST" ? std::pair(2, 41) : std::pair(0, 42)));

        QCOMPARE(QString::fromStdString(seen(send(c, m, "a-1", b))), QString::fromStdString(first));
        QCOMPARE(written(), after);
        // What the key keeps survives the service.
        test::RunningService& running = served->running();
        running.service().stop();
        running.service().start(QStringLiteral("127.0.0.1"), running.port());
        QCOMPARE(seen(send(c, m, "a-1", b)), first);
        QCOMPARE(written(), after);

        // Another key is another request.
        QVERIFY(send(c, m, "a-2", b));
        QVERIFY(written() != after);
    }

    // Devices and two services on one database repeating one request at the same moment:
    // one of them writes, all get its answer.
    void concurrentRepeats() {
        test::RunningService second(&served->scratch().settings());
        std::vector<std::string> answers(8);
        std::vector<std::thread> devices;
        for (std::size_t i = 0; i < answers.size(); ++i)
            devices.emplace_back([&, i] {
                test::http::Client c = i % 2 ? second.client() : served->client();
                answers[i] = seen(send(c, "POST", "together", twoLines));
            });
        for (std::thread& t : devices)
            t.join();
        for (const std::string& a : answers)
            QCOMPARE(a, answers.front());
        QVERIFY2(answers.front().rfind("200\n", 0) == 0, answers.front().c_str());
        db::Db d = served->open();
        QCOMPARE(lineCount(d), 2);
    }

    // The same key on another request is refused and writes nothing; so are keys of the
    // wrong shape.
    void refusedKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        const QString lines = QString::fromStdString(twoLines);
        QTest::newRow("other lines") << QStringLiteral("used") << QStringLiteral("POST")
                                     << QStringLiteral("[{\"table\":5,\"kerdzi_n\":1,"
                                                       "\"raodenoba\":3}]")
                                     << 422;
        QTest::newRow("other route") << QStringLiteral("used") << QStringLiteral("PUT")
                                     << QString::fromStdString(openSix) << 422;
        QTest::newRow("empty") << QString() << QStringLiteral("POST") << lines << 400;
        QTest::newRow("65 characters")
            << QString(65, u'k') << QStringLiteral("POST") << lines << 400;
        QTest::newRow("a blank") << QStringLiteral("a b") << QStringLiteral("POST") << lines << 400;
        QTest::newRow("not ASCII") << QStringLiteral("გასაღები") << QStringLiteral("PUT")
                                   << QString::fromStdString(openSix) << 400;
    }
    void refusedKeys() {
        QFETCH(QString, key);
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(int, status);
        test::http::Client c = served->client();
        db::Db d = served->open();
        QVERIFY(send(c, "POST", "used", "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]"));
        const int before = settings::read(d).inctb;
        const test::http::Result r =
            send(c, method.toStdString(), key.toStdString(), body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(header(r, "Content-Type"), std::string("text/html; charset=UTF-8"));
        QVERIFY2(QString::fromStdString(r->body).contains(QStringLiteral("Idempotency-Key")),
                 r->body.c_str());
        QCOMPARE(lineCount(d), 1);
        QCOMPARE(settings::read(d).inctb, before);
    }

    // Two keys on one request are refused too.
    void twoKeys() {
        test::http::Client c = served->client();
        const test::http::Result r =
            c.Post("/shekveta", {{"Idempotency-Key", "a"}, {"Idempotency-Key", "a"}}, twoLines,
                   "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        db::Db d = served->open();
        QCOMPARE(lineCount(d), 0);
    }

    // With a key, a request is all or nothing, and one that failed keeps no answer: sent
    // again (mended) under the same key, it is carried out.
    void failedRequestsKeepNothing() {
        test::http::Client c = served->client();
        db::Db d = served->open();
        const std::string broken = "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1},"
                                   "{\"table\":5,\"kerdzi_n\":\"x\",\"raodenoba\":1}]";
        const test::http::Result failed = send(c, "POST", "k", broken);
        QVERIFY(failed);
        QCOMPARE(failed->status, 500);
        QCOMPARE(lineCount(d), 0);
        const test::http::Result mended = send(c, "POST", "k", twoLines);
        QVERIFY(mended);
        QCOMPARE(mended->status, 200);
        QCOMPARE(lineCount(d), 2);
        // Without a key the lines before the failing element stay, as they always did.
        QVERIFY(c.Post("/shekveta", broken, "application/json"));
        QCOMPARE(lineCount(d), 3);
    }

    // A key is kept for a day: an older one counts as new, and old keys are removed.
    void expiredKeys() {
        db::Db d = served->open();
        const qint64 dayAndMore = QDateTime::currentSecsSinceEpoch() - 25 * 3600;
        db::Query old(d, QStringLiteral("INSERT INTO velmora_requests (idemkey, fingerprint, made, "
                                        "status, headers, body) VALUES (:k, 'x', :m, 200, '', "
                                        ":b)"));
        for (const char* key : {"old", "older"})
            old.bindText(QStringLiteral("k"), QString::fromLatin1(key))
                .bind(QStringLiteral("m"), dayAndMore)
                .bind(QStringLiteral("b"), QByteArray("[]"))
                .exec();
        test::http::Client c = served->client();
        const test::http::Result r = send(c, "POST", "old", twoLines);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(lineCount(d), 2);
        // The key is new again: a repeat gets the new answer.
        QCOMPARE(seen(send(c, "POST", "old", twoLines)), seen(r));
        QCOMPARE(db::removeExpiredRequestKeys(d), 1);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_requests")), 1);
    }

    // Keys are bounded per client and in all (here 3 and 5): a new key over either gets 503
    // with Retry-After and writes nothing, while a key already answered is given again. The
    // expired ones make room first.
    void keyBounds() {
        served = std::make_unique<test::ServedDatabase>(seed, [](service::ServiceOptions& o) {
            o.limits.keysPerClient = 3;
            o.limits.keys = 5;
            o.devices = service::AllowList::parse("127.0.0.2,127.0.0.3");
        });
        test::http::Client a = served->client("127.0.0.2");
        test::http::Client b = served->client("127.0.0.3");
        db::Db d = served->open();
        const auto line = [](int n) {
            return "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":" + std::to_string(n) + "}]";
        };
        const auto refused = [&](test::http::Client& c, const std::string& key, int n) {
            const int lines = lineCount(d);
            const test::http::Result r = send(c, "POST", key, line(n));
            if (!r || r->status != 503 || lineCount(d) != lines)
                return false;
            // Until the oldest key in the way is a day old.
            const int after = std::stoi(header(r, "Retry-After"));
            return after > 23 * 3600 && after <= 24 * 3600 &&
                   QString::fromStdString(r->body).contains(QStringLiteral("Idempotency-Key"));
        };
        std::string first;
        for (int n = 1; n <= 3; ++n) {
            const test::http::Result r = send(a, "POST", "a" + std::to_string(n), line(n));
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            if (n == 1)
                first = seen(r);
        }
        QVERIFY(refused(a, "a4", 4));
        QCOMPARE(seen(send(a, "POST", "a1", line(1))), first);
        for (int n = 1; n <= 2; ++n)
            QCOMPARE(send(b, "POST", "b" + std::to_string(n), line(10 + n))->status, 200);
        QVERIFY(refused(b, "b3", 13)); // five of all
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_requests")), 5);

        // A day later the first key of "a" is expired: it goes, and the new key takes its room.
        test::exec(d, QStringLiteral("UPDATE velmora_requests SET made = made - 90000 "
                                     "WHERE idemkey = 'a1'"));
        QCOMPARE(send(b, "POST", "b3", line(13))->status, 200);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_requests "
                                               "WHERE idemkey = 'a1'")),
                 0);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_requests "
                                               "WHERE client = '127.0.0.3'")),
                 3);
    }

    // Many keys whose requests got the same answer (lines sent again, each under a new key,
    // get the whole order) keep its body once; each key gives it again byte for byte, and the
    // body goes once no key made within a day got it.
    void answersKeptOnce() {
        test::http::Client c = served->client();
        db::Db d = served->open();
        const std::string placed = seen(send(c, "POST", "k0", twoLines));
        const int id = test::count(d, QStringLiteral("SELECT MIN(ID) FROM Shekvetebi"));
        const std::string again =
            "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2,\"ID\":" + std::to_string(id) + "}]";
        for (int k = 1; k <= 5; ++k)
            QCOMPARE(seen(send(c, "POST", "k" + std::to_string(k), again)), placed);
        QCOMPARE(lineCount(d), 2);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_answers")), 1);
        for (int k = 0; k <= 5; ++k)
            QCOMPARE(seen(send(c, "POST", "k" + std::to_string(k), k ? again : twoLines)), placed);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_requests WHERE "
                                               "LENGTH(body) > 0")),
                 0);

        test::exec(d, QStringLiteral("UPDATE velmora_requests SET made = made - 90000"));
        test::exec(d, QStringLiteral("UPDATE velmora_answers SET made = made - 90000"));
        QCOMPARE(db::removeExpiredRequestKeys(d), 6);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM velmora_answers")), 0);
    }

    // The table of an earlier version (no client, the body in each row): `velmora-db upgrade`
    // adds what is missing, and its rows are given again as they were.
    void keysOfAnEarlierVersion() {
        db::Db d = served->open();
        const bool pg = d.engine() == db::Engine::PostgreSQL;
        d.execute(QStringLiteral("DROP TABLE velmora_requests"));
        d.execute(QStringLiteral("DROP TABLE velmora_answers"));
        d.execute(QStringLiteral("CREATE TABLE velmora_requests (idemkey VARCHAR(64) PRIMARY "
                                 "KEY, fingerprint VARCHAR(64) NOT NULL, made BIGINT NOT "
                                 "NULL, status INTEGER NOT NULL, headers TEXT NOT NULL, "
                                 "body %1 NOT NULL)")
                      .arg(pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
        QVERIFY(!db::hasRequestKeys(d));
        const QByteArray print =
            QCryptographicHash::hash("POST\n/shekveta\n" + QByteArray::fromStdString(twoLines),
                                     QCryptographicHash::Sha256)
                .toHex();
        db::Query old(d, QStringLiteral("INSERT INTO velmora_requests (idemkey, fingerprint, made, "
                                        "status, headers, body) VALUES ('before', :f, :m, 200, "
                                        "'Content-Type: text/plain\r\n', :b)"));
        old.bindText(QStringLiteral("f"), QString::fromLatin1(print))
            .bind(QStringLiteral("m"), QDateTime::currentSecsSinceEpoch())
            .bind(QStringLiteral("b"), QByteArray("kept before"))
            .exec();

        QVERIFY(db::upgradeSchema(d).contains(db::requestKeysName));
        QVERIFY(db::hasRequestKeys(d));
        test::http::Client c = served->client();
        QCOMPARE(seen(send(c, "POST", "before", twoLines)),
                 std::string("200\ntext/plain\n(none)\nkept before"));
        QCOMPARE(lineCount(d), 0);
        QVERIFY(send(c, "POST", "after", twoLines));
        QCOMPARE(lineCount(d), 2);
    }
};

QTEST_GUILESS_MAIN(ServiceKeysTest)
#include "tst_service_keys.moc"
