// RestVelmora1's routing and read endpoints over real HTTP.
#include "db/query.h"
#include "db/schema.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QtTest>

using namespace velmora;
using test::header;
using test::RunningService;
using test::ScratchDatabase;

namespace {

// The text is compared byte for byte, so the capitals, the space and the quotes around the charset
// are all part of what clients are promised.
const std::string jsonType = "application/json; charset=\"UTF-8\"";

// Waiters with a quote, a backslash and Georgian letters in their names; dishes of two types;
// two occupied tables; kitchen lines of one waiter.
void seed(db::Db& d) {
    // An UPDATE changes nothing when the table is empty, so this relies on a fresh database
    // already holding its one settings row, the one settingsAndOccupiedTables reads back with ID
    // 1.
    test::exec(d,
               QStringLiteral("UPDATE Parametres SET Tables = 3, inctb = 7, momsaxureoba = 12.5, "
                              "dawesebuleba = 'Velmora'"));
    // The names are bound and not written into the SQL, so the quote and the backslash reach the
    // table unchanged. The insert order gives the IDs 1 to 3 that waitersAsJson expects.
    db::Query waiter(
        d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES (:N, :S)"));
    // Only the first element spells out std::pair. It fixes the element type of the list, and the
    // other braces convert to it.
    for (const auto& [name, state] :
         {std::pair{"ნიკა", "აქტიური"}, {"Say \"hi\"", "აქტიური"}, {"back\\slash", "პასიური"}})
        waiter.bindText(QStringLiteral("N"), QString::fromUtf8(name))
            .bindText(QStringLiteral("S"), QString::fromUtf8(state))
            .exec();
    // The values are picked for menu(), which checks how each is written: 2.50 loses its zero,
    // 0.125 keeps its fraction, and the NULL and the empty text both come out as "".
    test::exec(
        d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, Field1, "
                          "raodenoba, momwodebeli) VALUES ('ლუდი', 1, 2.50, 'სასმელები', 'x', 3, "
                          "'შპს'), ('მწვადი', 8, 15, 'ცხელი', NULL, 0.125, '')"));
    // Table 3 goes in before table 2, so the expected answer with 2 first shows a sort by number
    // and not the insert order. Table 1 is free and has to be left out.
    test::exec(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) VALUES "
                                 "(0, '', 1, 0), (1, 'ნიკა', 3, 7), (1, 'ნიკა', 2, 6)"));
    // Kitchen lines: two taken (status 2) by the kitchen, one waiting, one not for the kitchen.
    test::exec(d,
               QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, Raodenoba, OFFICIANT, "
                              "STATUSI, povari, TableNum, USERNUM, endtime) VALUES "
                              "(2, 'მწვადი', 2, 'ნიკა', 2, 1, 3, 7, '2018-03-15 19:00:00'), "
                              "(2, 'მწვადი', 1.5, 'ნიკა', 2, 1, 2, 6, '2018-03-15 18:00:00'), "
                              "(2, 'მწვადი', 1, 'ნიკა', 1, 1, 3, 7, NULL), "
                              "(1, 'ლუდი', 1, 'ნიკა', 2, 0, 3, 7, NULL)"));
}

} // namespace

// The tests speak to the service through an HTTP client and open the database directly only to
// prepare a state. Where a header must be absent, the expected text is "(none)".
class ServiceReadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServedDatabase> served;

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so a test may delete
    // rows or drop a table without harming the next one.
    void init() { served = std::make_unique<test::ServedDatabase>(seed); }
    // Without this, init would build the next database and service while the old ones still exist,
    // since the assignment destroys the previous object last.
    void cleanup() { served.reset(); }

    // Which action takes which method, and what the others get.
    void methodsAndStatuses_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        // Method and path also form the row's name, so each pair should appear once. Qt Test
        // stores a C string put into a row as a QString, which is why the columns have that type.
        const auto row = [](const char* method, const char* path, int status,
                            const char* location = "(none)") {
            QTest::addRow("%s %s", method, path) << method << path << status << location;
        };
        row("GET", "/ofi", 200);
        row("POST", "/ofi", 400);
        row("DELETE", "/ofi", 400);
        // The case of a path does not matter: /Param, /PARAM and /param reach the same action. A
        // method this action does not take is redirected to the root, not refused with 400 as on
        // /ofi.
        row("GET", "/Param", 200);
        row("GET", "/PARAM", 200);
        row("POST", "/Param", 302, "/");
        row("PUT", "/param", 302, "/");
        row("OPTIONS", "/Param", 302, "/");
        row("GET", "/busytable", 200);
        row("DELETE", "/busytable", 400);
        row("PATCH", "/busytable", 400);
        row("GET", "/KERDZEBI", 200);
        row("POST", "/kerdzebi", 302, "/");
        row("GET", "/samza?ofi=x", 200);
        row("PUT", "/samza", 200);
        row("POST", "/samza", 400);
        row("PUT", "/shekveta", 400);
        row("DELETE", "/shekveta", 400);
        row("GET", "/nothing/here", 302, "/");
        // A trailing slash makes another path, so this one is redirected like an unknown path
        // although /ofi exists.
        row("GET", "/ofi/", 302, "/");
        row("POST", "/", 200);
    }
    void methodsAndStatuses() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, location);
        // The 302 rows check the redirect itself, so the client must not follow it.
        test::http::Client c = served->client();
        test::http::Request request;
        request.method = method.toStdString();
        request.path = path.toStdString();
        const test::http::Result r = c.send(request);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(header(r, "Location"), location.toStdString());
        // A refused /ofi is the exception among the 400 answers: it carries an HTML table, which
        // waitersTableOnBadRequest checks.
        if (status == 400 && path != u"/ofi")
            QCOMPARE(r->body, std::string());
        if (r->status == 400)
            QCOMPARE(r->reason, std::string("Bad Request"));
    }

    void waitersAsJson() {
        const test::http::Result r = served->client().Get("/ofi");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(header(r, "Content-Type"), jsonType);
        QCOMPARE(header(r, "Content-Encoding"), std::string("charset=UTF-8"));
        // In the JSON the quote in a name becomes \" and the backslash is doubled; the C++ literal
        // escapes both once more.
        QCOMPARE(QString::fromStdString(r->body),
                 QStringLiteral(
                     "[{\"ID\":1,\"Oficianti\":\"ნიკა\",\"mdgomareoba\":\"აქტიური\"},"
                     "{\"ID\":2,\"Oficianti\":\"Say \\\"hi\\\"\",\"mdgomareoba\":\"აქტიური\"},"
                     "{\"ID\":3,\"Oficianti\":\"back\\\\slash\",\"mdgomareoba\":\"პასიური\"}]"));
    }

    // A page in a browser cannot read an answer with a Content-Encoding that names no coding:
    // its requests (with Sec-Fetch-Mode) get the same bytes without it, kept answers included,
    // and a device's next request still gets the header.
    void browserRequestsWithoutTheCharsetCoding() {
        test::http::Client c = served->client();
        const test::http::Headers browser{{"Sec-Fetch-Mode", "cors"}};
        // /ofi comes twice on purpose. In the last round the device asks after browser requests
        // for the same path, so an answer changed for the browser and then reused would show up
        // here.
        for (const char* path : {"/ofi", "/Param", "/shekveta?table=3", "/ofi"}) {
            const test::http::Result device = c.Get(path);
            const test::http::Result page = c.Get(path, browser);
            // The second browser request may be met by an answer kept from the first, and that one
            // must lack the header too.
            const test::http::Result again = c.Get(path, browser);
            QVERIFY(device && page && again);
            QCOMPARE(header(device, "Content-Encoding"), std::string("charset=UTF-8"));
            for (const test::http::Result* r : {&page, &again}) {
                QCOMPARE((*r)->status, 200);
                QCOMPARE(header(*r, "Content-Encoding"), std::string("(none)"));
                QCOMPARE(header(*r, "Content-Type"), jsonType);
                QCOMPARE((*r)->body, device->body);
            }
        }
        // A write follows the same rule as a read. The value here is same-origin and not cors, so
        // the choice cannot depend on that one value.
        const test::http::Result put =
            c.Put("/busytable", test::http::Headers{{"Sec-Fetch-Mode", "same-origin"}},
                  "{\"table\":1,\"busy\":1,\"oficiant\":\"ნიკა\"}", "application/json");
        QVERIFY(put);
        QCOMPARE(header(put, "Content-Encoding"), std::string("(none)"));
        QVERIFY(put->body.find("\"status\":\"OK\"") != std::string::npos);
        const test::http::Result device = c.Get("/busytable");
        QVERIFY(device);
        QCOMPARE(header(device, "Content-Encoding"), std::string("charset=UTF-8"));
    }

    // Other methods get 400 with the waiters as an HTML table of at most 20 rows.
    void waitersTableOnBadRequest() {
        db::Db d = served->open();
        // With the three seeded waiters this makes 28 rows, well over the limit of 20.
        for (int i = 0; i < 25; ++i)
            test::exec(d, QStringLiteral(
                              "INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES ('w%1', '')")
                              .arg(i));
        const test::http::Result r = served->client().Post("/ofi", "", "text/plain");
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        const QString body = QString::fromStdString(r->body);
        QCOMPARE(body.count(QStringLiteral("<tr>")), 21); // header and 20 rows
        // This waiter has ID 2, so it falls within the first 20 rows, and its quotes must be
        // escaped for HTML.
        QVERIFY(body.contains(QStringLiteral("Say &quot;hi&quot;")));
        QCOMPARE(header(r, "Content-Encoding"), std::string("(none)"));
    }

    // No rows: status 200, the body as it was, no JSON headers.
    void emptyResults() {
        db::Db d = served->open();
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = 0"));
        test::exec(d, QStringLiteral("DELETE FROM OFICIANTI"));
        test::http::Client c = served->client();
        // The kitchen lines are still in the database, so /samza without a waiter must give
        // nothing and not the lines of everyone.
        for (const char* path : {"/busytable", "/samza", "/samza?ofi=nobody", "/ofi"}) {
            const test::http::Result r = c.Get(path);
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QCOMPARE(header(r, "Content-Encoding"), std::string("(none)"));
            if (std::string(path) == "/ofi") {
                // The table producer's header row, instead of JSON.
                QVERIFY(r->body.find("<th>Oficianti</th>") != std::string::npos);
                QVERIFY(r->body.find("<td>") == std::string::npos);
            } else {
                QCOMPARE(r->body, std::string());
                QCOMPARE(header(r, "Content-Type"), std::string("(none)"));
            }
        }
    }

    void settingsAndOccupiedTables() {
        test::http::Client c = served->client();
        test::http::Result r = c.Get("/Param");
        QVERIFY(r);
        QCOMPARE(r->body, std::string("[{\"ID\":1,\"Tables\":3,\"inctb\":7,\"momsaxureoba\":12.5,"
                                      "\"dawesebuleba\":\"Velmora\"}]"));
        r = c.Get("/busytable");
        QVERIFY(r);
        QCOMPARE(r->body, std::string("[{\"Table\":2,\"Busy\":1},{\"Table\":3,\"Busy\":1}]"));
    }

    // The table writer: "ID" as a string, 2.50 as 2.5, a whole 3 as 3, ordered by type.
    void menu() {
        const test::http::Result r = served->client().Get("/kerdzebi");
        QVERIFY(r);
        QCOMPARE(header(r, "Content-Type"), jsonType);
        QCOMPARE(
            QString::fromStdString(r->body),
            QStringLiteral("[{\"ID\":\"1\",\"Dasaxeleba\":\"ლუდი\",\"asagebi\":1,\"gasayidi\":2.5,"
                           "\"tipi\":\"სასმელები\",\"Field1\":\"x\",\"raodenoba\":3,"
                           "\"momwodebeli\":\"შპს\"},"
                           "{\"ID\":\"2\",\"Dasaxeleba\":\"მწვადი\",\"asagebi\":8,\"gasayidi\":15,"
                           "\"tipi\":\"ცხელი\",\"Field1\":\"\",\"raodenoba\":0.125,"
                           "\"momwodebeli\":\"\"}]"));
    }

    // A waiter's lines taken by the kitchen, by end time; the name arrives URL-encoded.
    void kitchenLinesOfAWaiter() {
        // The parameter overload of Get encodes the Georgian name, so the service has to decode it
        // before it looks for the waiter.
        const test::http::Result r = served->client().Get(
            "/samza", test::http::Params{{"ofi", "ნიკა"}}, test::http::Headers{});
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(r->body),
                 QStringLiteral(
                     "[{\"ID\":\"2\",\"Table\":2,\"Kerdzi_DAS\":\"მწვადი\",\"Raodenoba\":1.5},"
                     "{\"ID\":\"1\",\"Table\":3,\"Kerdzi_DAS\":\"მწვადი\",\"Raodenoba\":2}]"));
    }

    // A failing handler gives the 500 page with the message and the path.
    void errorPage() {
        {
            // The inner block closes the test's own connection before the request is sent.
            db::Db d = served->open();
            d.execute(QStringLiteral("DROP TABLE kerdzebi"));
        }
        const test::http::Result r = served->client().Get("/kerdzebi?x=<b>");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("<h1>Internal Application Error</h1>") != std::string::npos);
        QVERIFY(r->body.find("kerdzebi") != std::string::npos);
        // The page names the path without its query, so the markup given in x is not part of it.
        QVERIFY(r->body.find("<i>/kerdzebi</i>") != std::string::npos);
    }

    // Control characters from the query or the path never reach the page as they are.
    void controlCharactersInTheErrorPage() {
        test::http::Client c = served->client();
        // The samples cover NUL, other codes below 0x20, DEL and, as %C2%85, the two-byte UTF-8
        // form of U+0085. In the last one a valid number stands before the NUL, and it must not be
        // read as 3.
        for (const char* path : {"/shekveta?table=%00", "/shekveta?table=a%01%1B%7F%C2%85b",
                                 "/shekveta?table=3%00x"}) {
            const test::http::Result r = c.Get(path);
            QVERIFY(r);
            QCOMPARE(r->status, 500);
            const QString body = QString::fromStdString(r->body);
            QVERIFY2(body.contains(QStringLiteral("არ არის მთელი რიცხვი")), r->body.c_str());
            // Line breaks and tabs are below 0x20 as well, so the whole page has to be free of
            // them for this loop to pass.
            for (const QChar ch : body)
                QVERIFY2(ch.unicode() >= 0x20 && !(ch.unicode() >= 0x7F && ch.unicode() < 0xA0),
                         path);
            QVERIFY(body.contains(QChar(QChar::ReplacementCharacter)));
        }
    }

    // A range of a JSON answer is not served: the whole answer comes, as for any client.
    void rangesOfAnswers() {
        test::http::Client c = served->client();
        // The answer without a Range header is the reference for the three ranged requests.
        const std::string whole = c.Get("/kerdzebi")->body;
        for (const char* range : {"bytes=0-9", "bytes=-5", "bytes=0-0,2-2"}) {
            const test::http::Result r = c.Get("/kerdzebi", test::http::Headers{{"Range", range}});
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            QCOMPARE(r->body, whole);
            QCOMPARE(header(r, "Content-Range"), std::string("(none)"));
        }
    }

    void noDatabase() {
        // A service given no database still starts and answers; only an action that needs one
        // fails, with the same error page as other failures.
        RunningService without(nullptr);
        const test::http::Result r = without.client().Get("/Param");
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(r->body.find("Internal Application Error") != std::string::npos);
        QVERIFY(r->body.find("no database") != std::string::npos);
    }
};

VELMORA_DB_TEST_MAIN(ServiceReadTest)
#include "tst_service_read.moc"
