// Hand-held devices occupying and freeing tables and placing order lines, over real HTTP.
#include "db/query.h"
#include "db/schema.h"
#include "orders.h"
#include "runningservice.h"
#include "scratchdb.h"
#include "settings.h"

#include <QtTest>

#include <mutex>
#include <thread>

using namespace velmora;
using test::header;
using test::RunningService;
using test::ScratchDatabase;

namespace {

// Tables 1 to 40 free, the counter at 40; a dish whose type has a cook and one without.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 40, inctb = 40"));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (0, '', :T, 0)"));
    for (int n = 1; n <= 40; ++n)
        table.bind(QStringLiteral("T"), n).exec();
    test::exec(d, QStringLiteral(
                      "INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba) "
                      "VALUES ('ხინკალი', 0.5, 1, 'ცხელი', 100), ('ლუდი', 2, 5, 'სასმელები', 50)"));
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი')"));
}

QString put(httplib::Client& c, const std::string& body) {
    const httplib::Result r = c.Put("/busytable", body, "application/json");
    if (!r)
        return QStringLiteral("(no answer: %1)").arg(httplib::to_string(r.error()).c_str());
    if (r->status != 200)
        return QStringLiteral("status %1").arg(r->status);
    if (r->get_header_value("Content-Type") != "application/json; charset=\"UTF-8\"")
        return QStringLiteral("no JSON headers");
    return QString::fromStdString(r->body);
}

httplib::Result post(httplib::Client& c, const std::string& body) {
    return c.Post("/shekveta", body, "application/json; charset=UTF-8");
}

} // namespace

class ServiceOrdersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServedDatabase> served;

    // Occupies a table through the service.
    void occupy(int table) {
        httplib::Client c = served->client();
        put(c, QStringLiteral("{\"table\":%1,\"busy\":1,\"oficiant\":\"ნიკა\"}")
                   .arg(table)
                   .toStdString());
    }

private Q_SLOTS:
    void init() { served = std::make_unique<test::ServedDatabase>(seed); }
    void cleanup() { served.reset(); }

    void occupyAndFree() {
        httplib::Client c = served->client();
        db::Db d = served->open();
        // A free table becomes occupied with the next number and the waiter.
        QCOMPARE(put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
                 QStringLiteral("[{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\",\"status\":\"OK\","
                                "\"locate\":true,\"USER\":41}]"));
        orders::TableState five = orders::findTable(d, 5);
        QCOMPARE(five.busy, 1);
        QCOMPARE(five.usernum, 41);
        QCOMPARE(five.oficiant, QStringLiteral("ნიკა"));

        // Asking again changes nothing but uses up another number.
        QCOMPARE(
            put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
            QStringLiteral("[{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\",\"status\":\"ERROR\","
                           "\"locate\":true,\"USER\":42}]"));
        QCOMPARE(orders::findTable(d, 5).usernum, 41);

        // Freeing: members come back in the order sent; the table gets -1.
        QCOMPARE(
            put(c, "{\"oficiant\":\"x\",\"busy\":\"0\",\"table\":\"5\"}"),
            QStringLiteral("[{\"oficiant\":\"x\",\"busy\":\"0\",\"table\":\"5\",\"status\":\"OK\","
                           "\"locate\":true,\"USER\":-1}]"));
        five = orders::findTable(d, 5);
        QCOMPARE(five.busy, 0);
        QCOMPARE(five.usernum, -1);

        // A table without a row: not located, no number used.
        QCOMPARE(put(c, "{\"table\":99,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
                 QStringLiteral("[{\"table\":99,\"busy\":1,\"oficiant\":\"ნიკა\",\"locate\":false,"
                                "\"USER\":0}]"));
        QCOMPARE(settings::read(d).inctb, 42);
    }

    void badTableChanges_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("{table:5");
        QTest::newRow("an array") << QByteArray("[{\"table\":5,\"busy\":1}]");
        QTest::newRow("busy no integer")
            << QByteArray("{\"table\":5,\"busy\":\"x\",\"oficiant\":\"a\"}");
        QTest::newRow("busy missing") << QByteArray("{\"table\":5,\"oficiant\":\"a\"}");
        QTest::newRow("table missing") << QByteArray("{\"busy\":1,\"oficiant\":\"a\"}");
    }
    void badTableChanges() {
        QFETCH(QByteArray, body);
        httplib::Client c = served->client();
        const httplib::Result r = c.Put("/busytable", body.toStdString(), "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
        db::Db d = served->open();
        QCOMPARE(settings::read(d).inctb, 40);
        QCOMPARE(orders::findTable(d, 5).busy, 0);
    }

    void placeLines() {
        httplib::Client c = served->client();
        db::Db d = served->open();
        // A free table takes nothing.
        httplib::Result r = post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, std::string());
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);

        occupy(5);
        // A dish whose type has a cook goes to the kitchen queue; the other does not.
        r = post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2.5},"
                    "{\"table\":\"5\",\"kerdzi_n\":\"2\",\"raodenoba\":\"3\"}]");
        QVERIFY(r);
        QCOMPARE(header(r, "Content-Type"), std::string("application/json; charset=\"UTF-8\""));
        const std::vector<orders::OrderLine> lines = orders::orderLines(d, 41);
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[0].kerdziDas, QStringLiteral("ხინკალი"));
        QCOMPARE(lines[0].raodenoba, 2.5);
        QCOMPARE(lines[0].gfasi, 1.0);
        QCOMPARE(lines[0].afasi, 0.5);
        QCOMPARE(lines[0].povari, 1);
        QCOMPARE(lines[0].statusi, 1);
        QCOMPARE(lines[0].tableNum, 5);
        QCOMPARE(lines[0].officiant, QStringLiteral("ნიკა"));
        QCOMPARE(lines[0].tarigi, QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(qAbs(lines[0].starttime.secsTo(QDateTime::currentDateTime())) < 3600);
        QCOMPARE(lines[1].povari, 0);
        QCOMPARE(lines[1].statusi, 0);
        QCOMPARE(lines[1].raodenoba, 3.0);
        // Stock is not the service's business.
        QCOMPARE(
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM kerdzebi WHERE raodenoba = 100")),
            1);

        const QString day = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        const QString first =
            QStringLiteral("{\"ID\":\"%1\",\"User\":41,\"Table\":5,\"Kerdzi_N\":1,"
                           "\"Kerdzi_DAS\":\"ხინკალი\",\"AFASI\":0.5,\"GFASI\":1,"
                           "\"Raodenoba\":2.5,\"OFFICIANT\":\"ნიკა\",\"Tarigi\":\"%2\","
                           "\"STATUSI\":1,\"Starttime\":\"%3\",\"endtime\":\"\",\"povari\":1,"
                           "\"momsaxureoba\":0}")
                .arg(lines[0].id)
                .arg(day, lines[0].starttime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        QVERIFY2(QString::fromStdString(r->body).startsWith(u'[' + first + u','), r->body.c_str());

        // Re-sending a placed line adds nothing and lists the whole order; an unknown dish is
        // skipped.
        const std::string resend =
            QStringLiteral("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2.5,\"ID\":%1},"
                           "{\"table\":5,\"kerdzi_n\":999,\"raodenoba\":1}]")
                .arg(lines[0].id)
                .toStdString();
        const httplib::Result again = post(c, resend);
        QVERIFY(again);
        QCOMPARE(again->body, r->body);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 2);

        // The order is listed by table; a table without an order lists nothing.
        const httplib::Result listed = c.Get("/shekveta?table=5");
        QVERIFY(listed);
        QCOMPARE(listed->body, r->body);
        for (const char* path : {"/shekveta?table=6", "/shekveta?table=99", "/shekveta"}) {
            const httplib::Result none = c.Get(path);
            QVERIFY(none);
            QCOMPARE(none->status, 200);
            QCOMPARE(none->body, std::string());
        }
    }

    void nothingToPlace_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("invalid JSON") << QByteArray("[{\"table\":5,");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("unknown dish only")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":999,\"raodenoba\":1}]");
        QTest::newRow("table without a row")
            << QByteArray("[{\"table\":99,\"kerdzi_n\":1,\"raodenoba\":1}]");
    }
    void nothingToPlace() {
        QFETCH(QByteArray, body);
        occupy(5);
        httplib::Client c = served->client();
        const httplib::Result r = post(c, body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, std::string());
        QCOMPARE(header(r, "Content-Type"), std::string("(none)"));
        db::Db d = served->open();
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);
    }

    // Errors answer 500; lines written for earlier elements stay.
    void failingElements_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("linesKept");
        QTest::newRow("an object")
            << QByteArray("{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}") << 0;
        QTest::newRow("kerdzi_n no integer after a good line")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1},"
                          "{\"table\":5,\"kerdzi_n\":\"1.5\",\"raodenoba\":1}]")
            << 1;
        QTest::newRow("comma decimal")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":\"2,5\"}]") << 0;
        QTest::newRow("quantity missing") << QByteArray("[{\"table\":5,\"kerdzi_n\":1}]") << 0;
    }
    void failingElements() {
        QFETCH(QByteArray, body);
        QFETCH(int, linesKept);
        occupy(5);
        httplib::Client c = served->client();
        const httplib::Result r = post(c, body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
        db::Db d = served->open();
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), linesKept);
    }

    // A Latin-1 body is read as Latin-1.
    void latin1Body() {
        httplib::Client c = served->client();
        const std::string body = "{\"table\":5,\"busy\":1,\"oficiant\":\"Jos\xE9\"}";
        QVERIFY(put(c, body).contains(QStringLiteral("\"status\":\"OK\"")));
        db::Db d = served->open();
        QCOMPARE(orders::findTable(d, 5).oficiant, QStringLiteral("José"));
    }

    // 32 devices occupying 32 tables at once get 32 different numbers.
    void concurrentOccupations() {
        std::mutex mutex;
        QStringList answers;
        std::vector<std::thread> devices;
        for (int table = 1; table <= 32; ++table)
            devices.emplace_back([&, table] {
                httplib::Client c = served->client();
                const QString a =
                    put(c, QStringLiteral("{\"table\":%1,\"busy\":1,\"oficiant\":\"w\"}")
                               .arg(table)
                               .toStdString());
                std::lock_guard lock(mutex);
                answers << a;
            });
        for (std::thread& t : devices)
            t.join();
        QSet<int> numbers;
        for (const QString& a : answers) {
            QVERIFY2(a.contains(QStringLiteral("\"status\":\"OK\"")), qPrintable(a));
            numbers << a.section(QStringLiteral("\"USER\":"), 1).chopped(2).toInt();
        }
        QCOMPARE(numbers.size(), 32);
        db::Db d = served->open();
        QCOMPARE(settings::read(d).inctb, 72);
        QCOMPARE(
            test::count(
                d, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM busytable WHERE Busy = 1")),
            32);
    }
};

VELMORA_DB_TEST_MAIN(ServiceOrdersTest)
#include "tst_service_orders.moc"
