// Hand-held devices occupying and freeing tables and placing order lines, over real HTTP.
#include "db/failure.h"
#include "db/query.h"
#include "db/schema.h"
#include "orders.h"
#include "runningservice.h"
#include "scratchdb.h"
#include "settings.h"

#include <QtTest>

#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
using test::header;
using test::RunningService;
using test::ScratchDatabase;

namespace {

// Tables 1 to 40 free, the counter at 40; a dish whose type has a cook and one without.
void seed(db::Db& d) {
    // The first occupation in a test therefore draws 41, the number that the tests expect as USER
    // and pass to orders::orderLines().
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 40, inctb = 40"));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (0, '', :T, 0)"));
    // Tables stop at 40, so a test can use table 99 as one without a row. One query is kept and
    // only :T changes between executions.
    for (int n = 1; n <= 40; ++n)
        table.bind(QStringLiteral("T"), n).exec();
    // No key is given: the tests rely on a fresh database numbering these rows 1 and 2 in this
    // order and address them as kerdzi_n 1 and 2.
    test::exec(d, QStringLiteral(
                      "INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba) "
                      "VALUES ('ხინკალი', 0.5, 1, 'ცხელი', 100), ('ლუდი', 2, 5, 'სასმელები', 50)"));
    // Only the type of dish 1 gets a row here, so a line for dish 1 is stored with povari 1 and
    // statusi 1, and one for dish 2 with 0 in both.
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი')"));
}

// Sends a table change and folds each unexpected outcome into a short text, so that a caller's
// comparison with the expected JSON fails showing the cause. QVERIFY cannot be used here, since it
// expands to a return without a value. Tests that need the body of an error answer call Put
// themselves.
QString put(test::http::Client& c, const std::string& body) {
    const test::http::Result r = c.Put("/busytable", body, "application/json");
    // Without an HTTP answer there is no response object, so this has to come before r is
    // dereferenced.
    if (!r)
        return QStringLiteral("(no answer: %1)").arg(r.error().c_str());
    if (r->status != 200)
        return QStringLiteral("status %1").arg(r->status);
    if (r->get_header_value("Content-Type") != "application/json; charset=\"UTF-8\"")
        return QStringLiteral("no JSON headers");
    return QString::fromStdString(r->body);
}

// Hands back the raw result, unlike put(), because callers also look at empty bodies, at 413, 500
// and 503, and at single headers.
test::http::Result post(test::http::Client& c, const std::string& body) {
    return c.Post("/shekveta", body, "application/json; charset=UTF-8");
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which makes bind() pick a free port. getsockname()
    // then tells which one it was, and since listen() is not called, a connection to it is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel reports the port in network byte order, while the connection settings take a
    // plain number.
    return ntohs(address.sin_port);
}

// `count` elements of one line each for table 5, the n-th carrying `ids[n]` when given.
std::string lines(int count, const std::vector<orders::OrderLine>& ids = {}) {
    // lines(2) gives two equal elements for dish 2 in one array. When ids is not empty it must
    // hold at least count entries, because ids[n] is read without a bounds check.
    QStringList elements;
    for (int n = 0; n < count; ++n)
        elements << (ids.empty() ? QStringLiteral("{\"table\":5,\"kerdzi_n\":2,\"raodenoba\":1}")
                                 : QStringLiteral("{\"table\":5,\"kerdzi_n\":2,\"raodenoba\":1,"
                                                  "\"ID\":%1}")
                                       .arg(ids[std::size_t(n)].id));
    return (u'[' + elements.join(u',') + u']').toStdString();
}

// An answer of the database being unavailable: 503 with the message and, when waiting helps,
// Retry-After.
void expectUnavailable(const test::http::Result& r, const QString& message,
                       const char* retryAfter) {
    // A failing check returns from this helper only; the test is marked as failed but the caller
    // runs on. This first check guards the dereferences below.
    QVERIFY(r);
    QVERIFY2(r->status == 503, r->body.c_str());
    // Callers pass "(none)" where the header has to be absent, as for a removed file or a
    // read-only folder, and the seconds as text otherwise.
    QCOMPARE(header(r, "Retry-After"), std::string(retryAfter));
    QVERIFY2(QString::fromStdString(r->body).contains(message), r->body.c_str());
}

// The lock timeout of the connections opened while it lives.
struct ShortLockTimeout {
    // The destructor also runs when a failed check leaves the test early, so a short timeout
    // cannot reach the next test. It sets a fixed 5000 ms instead of the value found before, so
    // two of these must not be nested.
    explicit ShortLockTimeout(int ms) { db::setLockTimeout(std::chrono::milliseconds(ms)); }
    ~ShortLockTimeout() { db::setLockTimeout(std::chrono::milliseconds(5000)); }
};

} // namespace

// Tests talk to the service as a device would and then read the tables through a connection of
// their own from served->open(), so an answer that claims more than was stored is noticed. Each
// test function, and each data row of one, starts from a newly seeded database, which is why fixed
// numbers such as 41 can be expected.
class ServiceOrdersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServedDatabase> served;

    // Occupies a table through the service.
    void occupy(int table) {
        // The answer is dropped, so a failed occupation shows only in the caller's later checks.
        // As the first change in a test it gives the table number 41.
        test::http::Client c = served->client();
        put(c, QStringLiteral("{\"table\":%1,\"busy\":1,\"oficiant\":\"ნიკა\"}")
                   .arg(table)
                   .toStdString());
    }

private Q_SLOTS:
    // QtTest calls this before each data row too, not just once per function, so rows cannot see
    // each other's orders or counter.
    void init() { served = std::make_unique<test::ServedDatabase>(seed); }
    // Runs after failed tests as well. The clients and connections of a test are its locals, so
    // they are gone before the service and its database are.
    void cleanup() { served.reset(); }

    // The counter goes from 40 to 41 with the occupation and to 42 with the refused repeat, then
    // stays: neither freeing nor the unknown table draws a number, hence 42 in the last check.
    void occupyAndFree() {
        test::http::Client c = served->client();
        db::Db d = served->open();
        // A free table becomes occupied with the next number and the waiter.
        QCOMPARE(put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
                 QStringLiteral("[{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\",\"status\":\"OK\","
                                "\"locate\":true,\"USER\":41}]"));
        // Read from the database, not from the answer, to show that the change was really stored.
        orders::TableState five = orders::findTable(d, 5);
        QCOMPARE(five.busy, 1);
        QCOMPARE(five.usernum, 41);
        QCOMPARE(five.oficiant, QStringLiteral("ნიკა"));

        // Asking again changes nothing but uses up another number.
        QCOMPARE(
            put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
            QStringLiteral("[{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\",\"status\":\"ERROR\","
                           "\"locate\":true,\"USER\":42}]"));
        // The answer named 42, but the row must keep 41: order lines are found by the number in
        // the row, so replacing it would cut the table off from its order.
        QCOMPARE(orders::findTable(d, 5).usernum, 41);

        // Freeing: members come back in the order sent; the table gets -1.
        QCOMPARE(
            put(c, "{\"oficiant\":\"x\",\"busy\":\"0\",\"table\":\"5\"}"),
            QStringLiteral("[{\"oficiant\":\"x\",\"busy\":\"0\",\"table\":\"5\",\"status\":\"OK\","
                           "\"locate\":true,\"USER\":-1}]"));
        // The request gave busy and table as the strings "0" and "5". They count as integers,
        // while the answer echoes them as the strings that were sent.
        five = orders::findTable(d, 5);
        QCOMPARE(five.busy, 0);
        QCOMPARE(five.usernum, -1);

        // A table without a row: not located, no number used.
        QCOMPARE(put(c, "{\"table\":99,\"busy\":1,\"oficiant\":\"ნიკა\"}"),
                 QStringLiteral("[{\"table\":99,\"busy\":1,\"oficiant\":\"ნიკა\",\"locate\":false,"
                                "\"USER\":0}]"));
        QCOMPARE(settings::read(d).inctb, 42);
    }

    // The message, in Georgian, is what the device shows.
    void badTableChanges_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Text that does not parse and valid JSON of another kind share one message.
        const QString notObject = QStringLiteral("მოთხოვნის შიგთავსი JSON ობიექტი არ არის.");
        QTest::newRow("not JSON") << QByteArray("{table:5") << notObject;
        QTest::newRow("an array") << QByteArray("[{\"table\":5,\"busy\":1}]") << notObject;
        QTest::newRow("busy no integer")
            << QByteArray("{\"table\":5,\"busy\":\"x\",\"oficiant\":\"a\"}")
            << QStringLiteral("'x' არ არის მთელი რიცხვი.");
        // Double quotes arrive escaped as &quot; in the error page, while the apostrophes in the
        // other messages stay as they are.
        QTest::newRow("busy missing") << QByteArray("{\"table\":5,\"oficiant\":\"a\"}")
                                      << QStringLiteral("მოთხოვნას აკლია &quot;busy&quot;.");
        QTest::newRow("table missing") << QByteArray("{\"busy\":1,\"oficiant\":\"a\"}")
                                       << QStringLiteral("მოთხოვნას აკლია &quot;table&quot;.");
        // A NUL ends no integer early: the whole text is read.
        QTest::newRow("busy 1, a NUL, more")
            << QByteArray("{\"table\":5,\"busy\":\"1\\u0000x\",\"oficiant\":\"a\"}")
            << QStringLiteral("'1\uFFFDx' არ არის მთელი რიცხვი.");
        // A conversion that stopped at the first character that is no digit would take this for 1
        // and occupy the table.
        QTest::newRow("busy with digits after a blank")
            << QByteArray("{\"table\":5,\"busy\":\"1 1\",\"oficiant\":\"a\"}")
            << QStringLiteral("'1 1' არ არის მთელი რიცხვი.");
    }
    void badTableChanges() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        test::http::Client c = served->client();
        // put() would reduce a 500 to its status and lose the page, whose text is what matters
        // here.
        const test::http::Result r = c.Put("/busytable", body.toStdString(), "application/json");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
        QVERIFY2(QString::fromStdString(r->body).contains(message), r->body.c_str());
        db::Db d = served->open();
        // The body has to be checked before a number is drawn: a refused change leaves the counter
        // at 40 and the table free.
        QCOMPARE(settings::read(d).inctb, 40);
        QCOMPARE(orders::findTable(d, 5).busy, 0);
    }

    void placeLines() {
        test::http::Client c = served->client();
        db::Db d = served->open();
        // A free table takes nothing.
        test::http::Result r = post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // Placing on a free table is no error for the device: it gets 200 with an empty body, the
        // same as for an order without lines.
        QCOMPARE(r->body, std::string());
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);

        occupy(5);
        // A dish whose type has a cook goes to the kitchen queue; the other does not.
        r = post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2.5},"
                    "{\"table\":\"5\",\"kerdzi_n\":\"2\",\"raodenoba\":\"3\"}]");
        QVERIFY(r);
        QCOMPARE(header(r, "Content-Type"), std::string("application/json; charset=\"UTF-8\""));
        // 41 is the number that occupy(5) drew. The checks below rely on the lines coming back in
        // the order they were sent.
        const std::vector<orders::OrderLine> lines = orders::orderLines(d, 41);
        // Must precede the indexing below; on a mismatch QCOMPARE leaves the test before lines[1]
        // is touched.
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[0].kerdziDas, QStringLiteral("ხინკალი"));
        QCOMPARE(lines[0].raodenoba, 2.5);
        // Both prices are copied from the dish per unit and not multiplied by the quantity:
        // gasayidi 1 becomes gfasi and asagebi 0.5 becomes afasi, although 2.5 were ordered.
        QCOMPARE(lines[0].gfasi, 1.0);
        QCOMPARE(lines[0].afasi, 0.5);
        QCOMPARE(lines[0].povari, 1);
        QCOMPARE(lines[0].statusi, 1);
        QCOMPARE(lines[0].tableNum, 5);
        QCOMPARE(lines[0].officiant, QStringLiteral("ნიკა"));
        // Tarigi holds the day alone, as midnight; the time of day is in starttime.
        QCOMPARE(lines[0].tarigi, QDateTime(QDate::currentDate(), QTime(0, 0)));
        // The service sets the moment itself, so only nearness can be checked: less than an hour
        // off in either direction.
        QVERIFY(qAbs(lines[0].starttime.secsTo(QDateTime::currentDateTime())) < 3600);
        QCOMPARE(lines[1].povari, 0);
        QCOMPARE(lines[1].statusi, 0);
        // Table, dish and quantity of this element were sent as strings, and "3" was stored as the
        // number 3.
        QCOMPARE(lines[1].raodenoba, 3.0);
        // The service charge stays empty until the bill sets it (and is written as 0).
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                               "WHERE momsaxureoba IS NULL")),
                 2);
        // Stock is not the service's business.
        QCOMPARE(
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM kerdzebi WHERE raodenoba = 100")),
            1);

        const QString day = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        // Compared as text, so the order of members and the number formats count: ID is written as
        // a string, GFASI as 1 and not 1.0. ID and Starttime are taken from the stored line
        // because the test cannot know them beforehand.
        const QString first =
            QStringLiteral("{\"ID\":\"%1\",\"User\":41,\"Table\":5,\"Kerdzi_N\":1,"
                           "\"Kerdzi_DAS\":\"ხინკალი\",\"AFASI\":0.5,\"GFASI\":1,"
                           "\"Raodenoba\":2.5,\"OFFICIANT\":\"ნიკა\",\"Tarigi\":\"%2\","
                           "\"STATUSI\":1,\"Starttime\":\"%3\",\"endtime\":\"\",\"povari\":1,"
                           "\"momsaxureoba\":0}")
                .arg(lines[0].id)
                .arg(day, lines[0].starttime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        // The trailing comma shows that a second element follows the first.
        QVERIFY2(QString::fromStdString(r->body).startsWith(u'[' + first + u','), r->body.c_str());

        // Re-sending a placed line adds nothing and lists the whole order; an unknown dish is
        // skipped.
        const std::string resend =
            QStringLiteral("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2.5,\"ID\":%1},"
                           "{\"table\":5,\"kerdzi_n\":999,\"raodenoba\":1}]")
                .arg(lines[0].id)
                .toStdString();
        const test::http::Result again = post(c, resend);
        QVERIFY(again);
        // Equal bytes also show that the re-sent line kept its ID and its Starttime and was not
        // replaced by a new one.
        QCOMPARE(again->body, r->body);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 2);

        // The order is listed by table; a table without an order lists nothing.
        const test::http::Result listed = c.Get("/shekveta?table=5");
        QVERIFY(listed);
        QCOMPARE(listed->body, r->body);
        // Three ways to have no order: a free table, a table without a row, and no table parameter
        // at all.
        for (const char* path : {"/shekveta?table=6", "/shekveta?table=99", "/shekveta"}) {
            const test::http::Result none = c.Get(path);
            QVERIFY(none);
            QCOMPARE(none->status, 200);
            QCOMPARE(none->body, std::string());
        }
    }

    void nothingToPlace_data() {
        QTest::addColumn<QByteArray>("body");
        // Broken JSON is answered with 200 and nothing here, whereas the same kind of body sent to
        // /busytable gives a 500.
        QTest::newRow("invalid JSON") << QByteArray("[{\"table\":5,");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("unknown dish only")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":999,\"raodenoba\":1}]");
        QTest::newRow("table without a row")
            << QByteArray("[{\"table\":99,\"kerdzi_n\":1,\"raodenoba\":1}]");
        QTest::newRow("table 5, a NUL, more")
            << QByteArray("[{\"table\":\"5\\u0000x\",\"kerdzi_n\":1,\"raodenoba\":1}]");
    }
    void nothingToPlace() {
        QFETCH(QByteArray, body);
        // With table 5 occupied, an empty result comes from the body and not from the table being
        // free.
        occupy(5);
        test::http::Client c = served->client();
        const test::http::Result r = post(c, body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, std::string());
        // An empty answer carries no content type, so a device cannot take it for an empty JSON
        // document.
        QCOMPARE(header(r, "Content-Type"), std::string("(none)"));
        db::Db d = served->open();
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);
    }

    // Errors answer 500; lines written for earlier elements stay.
    void failingElements_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("linesKept");
        QTest::addColumn<QString>("message");
        // Valid JSON that is not an array is an error, unlike text that does not parse, which
        // nothingToPlace() expects to be ignored.
        QTest::newRow("an object")
            << QByteArray("{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}") << 0
            << QStringLiteral("მოთხოვნის შიგთავსი JSON მასივი არ არის.");
        // Elements are handled one after the other without a common rollback: the first is stored
        // before the second fails, so one line remains.
        QTest::newRow("kerdzi_n no integer after a good line")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1},"
                          "{\"table\":5,\"kerdzi_n\":\"1.5\",\"raodenoba\":1}]")
            << 1 << QStringLiteral("'1.5' არ არის მთელი რიცხვი.");
        // Only a point separates decimals: placeLines() gets 2.5 through, while the text "2,5" is
        // refused instead of being cut to 2.
        QTest::newRow("comma decimal")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":\"2,5\"}]") << 0
            << QStringLiteral("'2,5' არ არის რიცხვი.");
        QTest::newRow("quantity missing")
            << QByteArray("[{\"table\":5,\"kerdzi_n\":1}]") << 0
            << QStringLiteral("მოთხოვნას აკლია &quot;raodenoba&quot;.");
    }
    void failingElements() {
        QFETCH(QByteArray, body);
        QFETCH(int, linesKept);
        QFETCH(QString, message);
        occupy(5);
        test::http::Client c = served->client();
        const test::http::Result r = post(c, body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
        QVERIFY2(QString::fromStdString(r->body).contains(message), r->body.c_str());
        db::Db d = served->open();
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), linesKept);
    }

    // Arrays nested 50 000 deep are refused with the error page before they are parsed; the
    // service goes on answering. 64 levels are still read.
    void deepNesting_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // nested(3) gives [[[]]]: depth opening brackets followed by as many closing ones.
        const auto nested = [](int depth) {
            return QByteArray(depth, '[') + QByteArray(depth, ']');
        };
        // QtTest stores a plain literal as a QString, which fits the first two columns. The body
        // has to be a QByteArray, and it is one because the literal is joined with nested().
        QTest::newRow("a member's value")
            << "PUT"
            << "/busytable"
            << "{\"table\":5,\"busy\":1,\"oficiant\":" + nested(50000) + '}' << 500;
        // Nothing is ever closed here, so the depth has to be noticed while the brackets open and
        // the answer must be the depth message, not one about broken JSON.
        QTest::newRow("unclosed") << "PUT"
                                  << "/busytable"
                                  << "{\"table\":5,\"busy\":1,\"x\":" + QByteArray(50000, '[')
                                  << 500;
        QTest::newRow("an element") << "POST"
                                    << "/shekveta" << '[' + nested(50000) + ']' << 500;
        // Brackets inside a string add no depth. Table 99 has no row, but that still answers 200,
        // so the status depends on the nesting alone.
        QTest::newRow("brackets in a string")
            << "PUT"
            << "/busytable"
            << "{\"table\":99,\"busy\":1,\"x\":\"" + QByteArray(50000, '[') + "\"}" << 200;
        // The object itself is one level and the 63 arrays make 64, the deepest that is accepted.
        QTest::newRow("64 levels") << "PUT"
                                   << "/busytable"
                                   << "{\"table\":99,\"busy\":1,\"x\":" + nested(63) + '}' << 200;
    }
    void deepNesting() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        test::http::Client c = served->client();
        // The method is a data column, so the request is put together by hand instead of through
        // Put or Post.
        test::http::Request request;
        request.method = method.toStdString();
        request.path = path.toStdString();
        request.body = body.toStdString();
        request.set_header("Content-Type", "application/json");
        const test::http::Result r = c.send(request);
        QVERIFY2(r, r.error().c_str());
        QCOMPARE(r->status, status);
        if (status == 500)
            QVERIFY2(QString::fromStdString(r->body).contains(
                         QStringLiteral("მოთხოვნის JSON-ში 64-ზე მეტი ჩადგმული დონე არ შეიძლება.")),
                     r->body.c_str());
        // A new client means a new connection, which shows that the service itself survived and
        // not just the connection that carried the deep body.
        QVERIFY(served->client().Get("/busytable"));
    }

    // A table text with a NUL after the number names no table.
    void tableWithANul() {
        test::http::Client c = served->client();
        QCOMPARE(put(c, "{\"table\":\"5\\u0000x\",\"busy\":1,\"oficiant\":\"a\"}"),
                 QStringLiteral("[{\"table\":\"5\\u0000x\",\"busy\":1,\"oficiant\":\"a\","
                                "\"locate\":false,\"USER\":0}]"));
        occupy(5);
        // In a body such a text just names no table, but in the query the same text is an error,
        // so the answer is a 500 instead of an empty order.
        const test::http::Result listed = c.Get("/shekveta?table=5%00x");
        QVERIFY(listed);
        QCOMPARE(listed->status, 500);
        QVERIFY(
            QString::fromStdString(listed->body).contains(QStringLiteral("არ არის მთელი რიცხვი")));
    }

    // Devices that send a write with a large answer (a table change echoes its request) and
    // never read it hold up no other device's writes: one is answered while they all still
    // wait for theirs.
    void writersThatNeverRead() {
        std::vector<int> stalled;
        // The tables 10 to 13 and the count of 4 come back in the query and in the connection
        // check below; change them together.
        for (int table = 10; table < 14; ++table) {
            // The unknown member x is echoed like the others, which blows the answer up to about a
            // million bytes.
            const std::string body = "{\"table\":" + std::to_string(table) +
                                     ",\"busy\":1,\"oficiant\":\"w\",\"x\":\"" +
                                     std::string(1000 * 1000, 'x') + "\"}";
            const int fd = test::connectTo(served->running().port(), "127.0.0.1", 4096);
            // Sent as raw bytes because an HTTP client would go on to read the answer.
            // Content-Length has to match the body exactly, or the service would wait for more or
            // see the rest as another request.
            test::sendAll(fd, "PUT /busytable HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
            // The sockets stay open until the end, since closing one would end the wait that this
            // test is about.
            stalled.push_back(fd);
        }
        // Every one of the four tables is taken: their answers are made and wait to be read.
        db::Db d = served->open();
        // Sending returns before the service has handled the request, so the count is polled until
        // it reaches 4 or QTRY_COMPARE gives up.
        QTRY_COMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable WHERE Busy = 1 "
                                                   "AND TableNum BETWEEN 10 AND 13")),
                     4);
        test::http::Client device = served->client();
        QVERIFY(put(device, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}")
                    .contains(QStringLiteral("\"status\":\"OK\"")));
        // The four are still connected, their answers unread.
        QVERIFY(served->running().service().connections() >= 4);
        for (const int fd : stalled)
            ::close(fd);
    }

    // A Latin-1 body is read as Latin-1.
    void latin1Body() {
        test::http::Client c = served->client();
        // In Latin-1 the byte E9 is é. Followed by a quote it is no valid UTF-8, and put() names
        // no charset, so the service has to tell the encoding from the bytes.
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
        // The loop variable is captured by value because it changes while the threads run. The
        // rest is captured by reference, which holds because the threads are joined before these
        // locals go away.
        for (int table = 1; table <= 32; ++table)
            devices.emplace_back([&, table] {
                test::http::Client c = served->client();
                // The threads only collect texts; the checks wait for the main thread, as a
                // failing QVERIFY in here would leave just the lambda.
                const QString a =
                    put(c, QStringLiteral("{\"table\":%1,\"busy\":1,\"oficiant\":\"w\"}")
                               .arg(table)
                               .toStdString());
                // Locked after the answer has come, so the mutex guards the list without putting
                // the requests in a row.
                std::lock_guard lock(mutex);
                answers << a;
            });
        // With the threads joined, answers can be read below without the lock.
        for (std::thread& t : devices)
            t.join();
        QSet<int> numbers;
        for (const QString& a : answers) {
            QVERIFY2(a.contains(QStringLiteral("\"status\":\"OK\"")), qPrintable(a));
            // The part after "USER": is for example 41}], and dropping its last two characters
            // leaves 41.
            numbers << a.section(QStringLiteral("\"USER\":"), 1).chopped(2).toInt();
        }
        QCOMPARE(numbers.size(), 32);
        db::Db d = served->open();
        // 40 at the start plus one number for each of the 32 tables.
        QCOMPARE(settings::read(d).inctb, 72);
        QCOMPARE(
            test::count(
                d, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM busytable WHERE Busy = 1")),
            32);
    }

    // More than 200 elements are refused before anything is written; 200 are placed, and
    // sent again with their IDs they add nothing.
    void manyElements() {
        occupy(5);
        test::http::Client c = served->client();
        db::Db d = served->open();
        // 201 is the first count above the limit, 1000 one far beyond it.
        for (int count : {201, 1000}) {
            const test::http::Result r = post(c, lines(count));
            QVERIFY(r);
            QCOMPARE(r->status, 413);
            QVERIFY2(QString::fromStdString(r->body).contains(QStringLiteral("200")),
                     r->body.c_str());
        }
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);

        const test::http::Result placed = post(c, lines(200));
        QVERIFY(placed);
        QCOMPARE(placed->status, 200);
        const std::vector<orders::OrderLine> order = orders::orderLines(d, 41);
        // Also guards the next call, where lines() reads order[0] to order[199] unchecked.
        QCOMPARE(order.size(), std::size_t(200));
        const test::http::Result again = post(c, lines(200, order));
        QVERIFY(again);
        QCOMPARE(again->body, placed->body);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 200);
    }

    // A waiter's name the table row cannot take (longer than the column, or holding U+0000)
    // refuses the table change with a short message that names no database, server or SQL;
    // the order number it took stays used up.
    void refusedWaiterName_data() {
        QTest::addColumn<QString>("json"); // the name as written in the request
        QTest::addColumn<QString>("status");
        // The letter takes three bytes in UTF-8, so the 50 letters that fit below are already 150
        // bytes: the limit counts characters, not bytes.
        QTest::newRow("51 letters")
            << QString(51, QChar(0x10D0))
            << QStringLiteral("ოფიციანტის სახელი 50 სიმბოლოზე გრძელი ვერ იქნება.");
        // The backslash is doubled so that the escape reaches the service as JSON text and becomes
        // U+0000 only when it is parsed there.
        QTest::newRow("U+0000") << QStringLiteral("ნი\\u0000კა") << db::nulInText;
    }
    void refusedWaiterName() {
        QFETCH(QString, json);
        QFETCH(QString, status);
        test::http::Client c = served->client();
        const QString answer = put(
            c,
            QStringLiteral("{\"table\":5,\"busy\":1,\"oficiant\":\"%1\"}").arg(json).toStdString());
        // The refusal stands in the status member of an ordinary 200 answer; for another HTTP
        // status put() would have returned its own text.
        QVERIFY2(answer.contains(QStringLiteral("\"status\":\"%1\"").arg(status)),
                 qPrintable(answer));
        QVERIFY2(answer.endsWith(QStringLiteral("\"locate\":true,\"USER\":41}]")),
                 qPrintable(answer));
        const db::ConnectionSettings& s = served->scratch().settings();
        // An empty text is contained in every string, so an empty database name has to be skipped
        // or the check would always fail.
        for (const QString& detail : {QStringLiteral("SQL"), QStringLiteral("UPDATE"), s.database,
                                      QStringLiteral("127.0.0.1"), QStringLiteral("postgres")})
            if (!detail.isEmpty())
                QVERIFY2(!answer.contains(detail), qPrintable(answer));
        db::Db d = served->open();
        QCOMPARE(orders::findTable(d, 5).busy, 0);
        QCOMPARE(settings::read(d).inctb, 41);

        // The next table gets the next number; a name of 50 letters fits.
        const QString fits(50, QChar(0x10D0));
        // 42 and not 41: the number spent on the refused change is not given out again.
        QVERIFY(put(c, QStringLiteral("{\"table\":6,\"busy\":1,\"oficiant\":\"%1\"}")
                           .arg(fits)
                           .toStdString())
                    .endsWith(QStringLiteral("\"status\":\"OK\",\"locate\":true,\"USER\":42}]")));
        QCOMPARE(orders::findTable(d, 6).oficiant, fits);
    }

    // The server ended the service's sessions (a restart, an administrator): the next
    // requests on the same device connection succeed.
    void terminatedSessions() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        // One connection, so that the same worker answers with the session it had.
        test::http::Client c = served->client();
        c.set_keep_alive(true);
        // This first read gives the worker a database session, so that there is one to end.
        QCOMPARE(c.Get("/kerdzebi")->status, 200);
        db::Db admin = served->open();
        // Ends the sessions on this scratch database except the admin's own. The second argument
        // makes the server wait up to 60000 ms for each to be gone, so the next request meets a
        // session that has really ended.
        auto terminateOthers = [&] {
            test::exec(admin, QStringLiteral("SELECT pg_terminate_backend(pid, 60000) FROM "
                                             "pg_stat_activity WHERE datname = current_database() "
                                             "AND pid <> pg_backend_pid()"));
        };
        terminateOthers();
        const test::http::Result menu = c.Get("/kerdzebi");
        QVERIFY(menu);
        QCOMPARE(menu->status, 200);
        QVERIFY(QString::fromStdString(menu->body).contains(QStringLiteral("ხინკალი")));

        // Sessions are ended again before each of the two writes, because the request before has
        // opened new ones.
        terminateOthers();
        QVERIFY(put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"ნიკა\"}")
                    .contains(QStringLiteral("\"status\":\"OK\"")));
        terminateOthers();
        const test::http::Result placed = post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]");
        QVERIFY(placed);
        QCOMPARE(placed->status, 200);
        // Exactly one line: recovering from the lost session must not place the order twice.
        QCOMPARE(test::count(admin, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 1);
    }

    // A server that cannot be reached: 503 at once, saying so, without its address.
    void unreachableServer() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        // A copy, so the settings of the fixture's own database stay as they are. It is declared
        // before the service that gets its address and so outlives it.
        db::ConnectionSettings nowhere = served->scratch().settings();
        nowhere.host = QStringLiteral("127.0.0.1");
        nowhere.port = closedPort();
        RunningService running(&nowhere);
        test::http::Client c = running.client();
        std::vector<test::http::Result> answers;
        answers.push_back(c.Get("/kerdzebi"));
        answers.push_back(
            c.Put("/busytable", "{\"table\":5,\"busy\":1,\"oficiant\":\"a\"}", "application/json"));
        // The read and the write have to fail in the same way.
        for (const test::http::Result& r : answers) {
            expectUnavailable(r, db::messages::connectionLost(), "5");
            // The port was picked by the kernel for this test, so finding it in the page would
            // mean that the address had leaked into the message.
            QVERIFY2(r->body.find(std::to_string(nowhere.port)) == std::string::npos,
                     r->body.c_str());
        }
    }

    // The desk holds the write lock longer than the lock timeout: two devices writing at
    // once are told to come back (503, Retry-After); once the desk is done, writing works.
    void lockHeldByTheDesk() {
        // Has to be in place before the devices send anything, because it only reaches connections
        // opened from here on. With 300 ms the refusals also come quickly.
        const ShortLockTimeout timeout(300);
        db::Db desk = served->open();
        // SQLite has one write lock for the whole database, and BEGIN IMMEDIATE takes it at once;
        // a plain BEGIN would take none before the first write.
        if (test::engine() == db::Engine::SQLite) {
            desk.execute(QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            // PostgreSQL locks rows, so the desk has to lock the very rows the devices change,
            // tables 5 and 6, until its transaction ends.
            desk.execute(QStringLiteral("BEGIN"));
            test::exec(desk, QStringLiteral("SELECT ID FROM busytable WHERE TableNum IN (5, 6) "
                                            "FOR UPDATE"));
        }
        // Sized beforehand and written by index, each thread to its own element, so no mutex is
        // needed.
        std::vector<std::optional<test::http::Result>> answers(2);
        std::vector<std::thread> devices;
        for (int n = 0; n < 2; ++n)
            devices.emplace_back([&, n] {
                test::http::Client c = served->client();
                answers[std::size_t(n)].emplace(
                    c.Put("/busytable",
                          QStringLiteral("{\"table\":%1,\"busy\":1,\"oficiant\":\"a\"}")
                              .arg(5 + n)
                              .toStdString(),
                          "application/json"));
            });
        for (std::thread& t : devices)
            t.join();
        // Comes after the joins on purpose: an earlier rollback would free the lock and let a
        // waiting device succeed.
        desk.execute(QStringLiteral("ROLLBACK"));
        for (const std::optional<test::http::Result>& r : answers)
            expectUnavailable(*r, db::messages::lockTimeout(), "1");

        test::http::Client c = served->client();
        // USER is 41, so the two refused attempts used up no number, unlike a refused waiter's
        // name.
        QVERIFY(put(c, "{\"table\":5,\"busy\":1,\"oficiant\":\"a\"}")
                    .contains(QStringLiteral("\"status\":\"OK\",\"locate\":true,\"USER\":41")));
    }

    // The database file removed while the service runs: writes are refused, not acknowledged.
    void removedDatabaseFile() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        // One worker, so that the threads that have opened the file answer again (the
        // worker the read, the writer's own thread the write).
        RunningService one(&served->scratch().settings(),
                           [](service::ServiceOptions& o) { o.limits.workers = 1; });
        test::http::Client c = one.client();
        c.set_keep_alive(true);
        QCOMPARE(c.Get("/busytable")->status, 200);
        // Table 6 is taken here so that the write to table 5 below would be an ordinary success if
        // the file were still there.
        QCOMPARE(
            c.Put("/busytable", "{\"table\":6,\"busy\":1,\"oficiant\":\"a\"}", "application/json")
                ->status,
            200);
        // On Unix this removes just the name: threads that hold the file open could go on writing
        // to it, and the data would vanish with the last handle. That is why the service has to
        // notice the loss itself.
        QVERIFY(QFile::remove(served->scratch().settings().sqlitePath));
        expectUnavailable(
            c.Put("/busytable", "{\"table\":5,\"busy\":1,\"oficiant\":\"a\"}", "application/json"),
            db::messages::fileGone(), "(none)");
        // Reads are refused too, as the open handle would otherwise go on serving a database that
        // no longer exists.
        expectUnavailable(c.Get("/kerdzebi"), db::messages::fileGone(), "(none)");
    }

    // A database folder that cannot be written: reads are served, writes refused.
    void readOnlyFolder() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        const test::ReadOnlyFolder readOnly(served->scratch().folder());
        // Whether a folder can be made read-only depends on the rights and the file system of the
        // machine, so failing to do so is no failure of the service.
        if (!readOnly.ok())
            QSKIP("This environment cannot make a folder read-only (no chattr +i).");

        // The service was started by init() while the folder was still writable, so this is a
        // change under a running service.
        test::http::Client c = served->client();
        const test::http::Result menu = c.Get("/kerdzebi");
        QVERIFY(menu);
        QCOMPARE(menu->status, 200);
        QVERIFY(QString::fromStdString(menu->body).contains(QStringLiteral("ხინკალი")));
        expectUnavailable(
            c.Put("/busytable", "{\"table\":5,\"busy\":1,\"oficiant\":\"a\"}", "application/json"),
            db::messages::readOnly(), "(none)");
        // Both kinds of write are tried, the table change above and the order line here, and
        // neither gets a Retry-After.
        expectUnavailable(post(c, "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]"),
                          db::messages::readOnly(), "(none)");
    }
};

// The .moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
VELMORA_DB_TEST_MAIN(ServiceOrdersTest)
#include "tst_service_orders.moc"
