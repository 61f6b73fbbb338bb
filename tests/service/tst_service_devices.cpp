// Who may read and write: this machine and the addresses named as the restaurant's hand-helds
// as before, paired phones with their waiter signed in, nobody else. Clients come from
// 127.0.0.x addresses other than 127.0.0.1, which the service takes for other machines.
#include "db/query.h"
#include "pins.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QElapsedTimer>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

using namespace velmora;
using test::header;

namespace {

// Tables 1 to 9; table 5 held by ნიკა (PIN 4321), table 6 by ლევანი (no PIN), the rest free.
// Waiters: 1 ნიკა (PIN), 2 მარიამი (no PIN), 3 ლევანი (no PIN).
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 9, inctb = 41"));
    for (const char* name : {"ნიკა", "მარიამი", "ლევანი"})
        test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                     "('%1', 'აქტიური')")
                          .arg(QString::fromUtf8(name)));
    db::Query table(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) "
                                      "VALUES (:B, :O, :T, :U)"));
    for (int n = 1; n <= 9; ++n)
        table.bind(QStringLiteral("B"), n == 5 || n == 6 ? 1 : 0)
            .bindText(QStringLiteral("O"), n == 5   ? QStringLiteral("ნიკა")
                                           : n == 6 ? QStringLiteral("ლევანი")
                                                    : QString())
            .bind(QStringLiteral("T"), n)
            .bind(QStringLiteral("U"), n == 5 ? 40 : n == 6 ? 41 : 0)
            .exec();
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba) VALUES ('ხინკალი', 0.5, 1, 'ცხელი', 100)"));
    pins::setPin(d, 1, QStringLiteral("4321"));
}

// What the database holds of the orders: the counter and the lines.
QString written(db::Db& d) {
    return QStringLiteral("inctb %1, lines %2, busy %3")
        .arg(test::count(d, QStringLiteral("SELECT inctb FROM Parametres")))
        .arg(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")))
        .arg(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable WHERE Busy = 1")));
}

std::string json(const test::http::Result& r) {
    return r ? std::to_string(r->status) + ' ' + r->body : "(no answer: " + r.error() + ")";
}

// The value of a cookie set by an answer; empty when it sets none of that name.
std::string setCookie(const test::http::Result& r, const std::string& name) {
    for (const auto& [field, value] : r->headers)
        if (QByteArray::fromStdString(field).compare("Set-Cookie", Qt::CaseInsensitive) == 0 &&
            value.rfind(name + "=", 0) == 0)
            return value.substr(name.size() + 1, value.find(';') - name.size() - 1);
    return {};
}

// A phone on the restaurant's Wi-Fi, at its own address, with its cookies.
class Phone {
public:
    Phone(test::ServedDatabase& served, std::string address)
        : served_(served), address_(std::move(address)) {}

    test::http::Result get(const std::string& path) { return keep(client().Get(path, headers())); }
    test::http::Result post(const std::string& path, const std::string& body,
                            test::http::Headers extra = {}) {
        test::http::Headers h = headers();
        h.insert(h.end(), extra.begin(), extra.end());
        return keep(client().Post(path, h, body, "application/json"));
    }
    test::http::Result put(const std::string& path, const std::string& body,
                           test::http::Headers extra = {}) {
        test::http::Headers h = headers();
        h.insert(h.end(), extra.begin(), extra.end());
        return keep(client().Put(path, h, body, "application/json"));
    }
    const std::string& device() const { return device_; }
    std::string address() const { return address_; }

    // Asks to be paired; returns the code shown.
    QString startPairing() {
        const test::http::Result r = post("/pair", "");
        if (!r || r->status != 200)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
            .object()
            .value(QStringLiteral("code"))
            .toString();
    }

private:
    test::http::Client client() { return served_.client(address_); }
    test::http::Headers headers() const {
        std::string cookies;
        if (!pairing_.empty())
            cookies += "velmora_pairing=" + pairing_;
        if (!device_.empty())
            cookies += (cookies.empty() ? "" : "; ") + std::string("velmora_device=") + device_;
        return cookies.empty() ? test::http::Headers{} : test::http::Headers{{"Cookie", cookies}};
    }
    test::http::Result keep(test::http::Result r) {
        if (r) {
            if (std::string p = setCookie(r, "velmora_pairing"); r->body.find("waiting") != std::string::npos && !p.empty())
                pairing_ = p;
            if (std::string d = setCookie(r, "velmora_device"); !d.empty())
                device_ = d;
        }
        return r;
    }

    test::ServedDatabase& served_;
    std::string address_;
    std::string pairing_;
    std::string device_;
};

// velmora-db, as an admin runs it on a server without a desk.
int velmoraDb(test::ServedDatabase& served, const QStringList& args, QString* output = nullptr) {
    const QString target = served.scratch().writeConnectionFile();
    QStringList all = args;
    all.insert(2, target);
    return test::runTool(QStringLiteral(VELMORA_DB_TOOL), all, output);
}

// Pairs a phone through the desk's side (velmora-db devices approve).
void pair(test::ServedDatabase& served, Phone& phone, const QString& name) {
    const QString code = phone.startPairing();
    QVERIFY2(!code.isEmpty(), "no code");
    QString output;
    QCOMPARE(velmoraDb(served, {QStringLiteral("devices"), QStringLiteral("approve"), code, name},
                       &output),
             0);
    const test::http::Result r = phone.get("/pair");
    QVERIFY2(r && r->body.find("\"paired\"") != std::string::npos, json(r).c_str());
    QVERIFY(!phone.device().empty());
}

const std::string openSeven = "{\"table\":7,\"busy\":1,\"oficiant\":\"მარიამი\"}";

} // namespace

class ServiceDevicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServedDatabase> served;

private Q_SLOTS:
    void init() {
        served = std::make_unique<test::ServedDatabase>(seed, [](service::ServiceOptions& o) {
            o.devices = service::AllowList::parse("127.0.0.3");
        });
    }
    void cleanup() { served.reset(); }

    // A guest's phone gets 401 on every route of the restaurant's data, whatever it sends,
    // and nothing is written; the app's files and the pairing stay open to it.
    void unknownClientsAreRefused_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("cookie");
        for (const char* path : {"/ofi", "/Param", "/busytable", "/kerdzebi", "/shekveta?table=5",
                                 "/samza?ofi=x", "/floor", "/events", "/login"})
            QTest::addRow("GET %s", path) << "GET" << path << "" << "";
        QTest::newRow("open a table") << "PUT" << "/busytable" << QString::fromStdString(openSeven)
                                      << "";
        QTest::newRow("place a line")
            << "POST" << "/shekveta" << "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]" << "";
        QTest::newRow("sign in") << "POST" << "/login" << "{\"ID\":1,\"pin\":\"4321\"}" << "";
        QTest::newRow("a made-up cookie")
            << "PUT" << "/busytable" << QString::fromStdString(openSeven)
            << "velmora_device=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    }
    void unknownClientsAreRefused() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, cookie);
        db::Db d = served->open();
        const QString before = written(d);
        test::http::Client c = served->client("127.0.0.2");
        test::http::Headers h;
        if (!cookie.isEmpty())
            h.emplace_back("Cookie", cookie.toStdString());
        const std::string p = path.toStdString(), b = body.toStdString();
        const test::http::Result r = method == u"GET"   ? c.Get(p, h)
                                     : method == u"PUT" ? c.Put(p, h, b, "application/json")
                                                        : c.Post(p, h, b, "application/json");
        QVERIFY2(r, r.error().c_str());
        QCOMPARE(r->status, 401);
        QVERIFY(r->has_header("WWW-Authenticate"));
        QVERIFY(QString::fromStdString(r->body).contains(QStringLiteral("დაწყვილებული")));
        QCOMPARE(written(d), before);
    }

    void appAndPairingStayOpen() {
        test::http::Client c = served->client("127.0.0.2");
        QCOMPARE(c.Get("/css/velmora.css")->status, 200);
        QCOMPARE(json(c.Get("/pair")), std::string("200 {\"state\":\"none\"}"));
        // This machine and the named hand-helds need no pairing.
        QCOMPARE(json(served->client().Get("/pair")), std::string("200 {\"state\":\"trusted\"}"));
        QCOMPARE(json(served->client("127.0.0.3").Get("/pair")),
                 std::string("200 {\"state\":\"trusted\"}"));
    }

    // The hand-helds named with --devices speak the devices' protocol as it always was.
    void namedHandheldsWorkAsBefore() {
        test::http::Client c = served->client("127.0.0.3");
        test::http::Result r = c.Put("/busytable", openSeven, "application/json");
        QCOMPARE(json(r), "200 [{\"table\":7,\"busy\":1,\"oficiant\":\"მარიამი\",\"status\":\"OK\","
                          "\"locate\":true,\"USER\":42}]");
        QCOMPARE(header(r, "Content-Type"), std::string("application/json; charset=\"UTF-8\""));
        // Lines on a table held by a waiter with a PIN: the hand-held is trusted as a whole.
        r = c.Post("/shekveta", "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":2}]",
                   "application/json");
        QCOMPARE(r->status, 200);
        QVERIFY(r->body.find("\"Kerdzi_DAS\":\"ხინკალი\"") != std::string::npos);
    }

    // A phone pairs, its waiter signs in and works; revoked, it is refused at once and its
    // event stream ends.
    void pairActRevoke() {
        Phone phone(*served, "127.0.0.4");
        const QString code = phone.startPairing();
        QCOMPARE(code.size(), 6);
        QVERIFY(json(phone.get("/pair")).find("\"waiting\"") != std::string::npos);
        QCOMPARE(phone.get("/Param")->status, 401); // not before approval
        QString listed;
        QCOMPARE(velmoraDb(*served, {"devices", "list"}, &listed), 0);
        QVERIFY2(listed.contains(code) && listed.contains(QStringLiteral("127.0.0.4")),
                 qPrintable(listed));
        QCOMPARE(velmoraDb(*served, {"devices", "approve", code.toLower(), "ტელეფონი 1"}), 0);
        QCOMPARE(json(phone.get("/pair")),
                 std::string("200 {\"state\":\"paired\",\"device\":\"ტელეფონი 1\",\"waiter\":null}"));
        QCOMPARE(phone.get("/Param")->status, 200);

        // Nothing is written before a waiter signs in.
        db::Db d = served->open();
        const QString before = written(d);
        QCOMPARE(phone.put("/busytable", openSeven)->status, 403);
        QCOMPARE(written(d), before);
        QCOMPARE(json(phone.post("/login", "{\"ID\":2}")),
                 std::string("200 {\"ID\":2,\"Oficianti\":\"მარიამი\"}"));
        QVERIFY(json(phone.put("/busytable", openSeven)).find("\"status\":\"OK\"") !=
                std::string::npos);
        QCOMPARE(phone.post("/shekveta", "[{\"table\":7,\"kerdzi_n\":1,\"raodenoba\":1}]")->status,
                 200);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE TableNum = 7")),
                 1);

        // Its event stream, open while it is revoked.
        const int fd = test::connectTo(served->running().port(), "127.0.0.4");
        test::sendAll(fd, "GET /events HTTP/1.1\r\nHost: x\r\nCookie: velmora_device=" +
                              phone.device() + "\r\n\r\n");
        char head[512];
        QVERIFY(::read(fd, head, sizeof head) > 0);
        QVERIFY(std::string(head, 12) == "HTTP/1.1 200");

        QCOMPARE(velmoraDb(*served, {"devices", "revoke", "ტელეფონი 1"}), 0);
        QCOMPARE(phone.get("/Param")->status, 401);
        QCOMPARE(phone.put("/busytable", "{\"table\":8,\"busy\":1,\"oficiant\":\"მარიამი\"}")->status,
                 401);
        // The stream is closed at the feed's next look (a quarter of a second); the bound here
        // is lenient so that a loaded machine does not fail it.
        QElapsedTimer waited;
        waited.start();
        bool closed = false;
        while (!closed && waited.elapsed() < 10000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                closed = ::read(fd, buffer, sizeof buffer) <= 0;
            }
        }
        ::close(fd);
        QVERIFY2(closed, "the revoked phone's stream stayed open");
    }

    // A waiter with a PIN: five wrong tries lock him on that phone for five minutes, the right
    // PIN included; another phone is not locked.
    void pinLockout() {
        Phone phone(*served, "127.0.0.5");
        pair(*served, phone, QStringLiteral("ტელეფონი 2"));
        for (int left = 4; left >= 1; --left) {
            const test::http::Result r = phone.post("/login", "{\"ID\":1,\"pin\":\"1111\"}");
            QCOMPARE(r->status, 403);
            QVERIFY2(r->body.find("\"triesLeft\":" + std::to_string(left)) != std::string::npos,
                     r->body.c_str());
        }
        test::http::Result r = phone.post("/login", "{\"ID\":1,\"pin\":\"1111\"}");
        QCOMPARE(r->status, 429);
        QVERIFY2(QString::fromStdString(r->body).contains(QStringLiteral("სცადეთ 5 წუთში")),
                 r->body.c_str());
        QCOMPARE(header(r, "Retry-After"), std::string("300"));
        QCOMPARE(phone.post("/login", "{\"ID\":1,\"pin\":\"4321\"}")->status, 429);
        QCOMPARE(phone.put("/busytable", "{\"table\":8,\"busy\":1,\"oficiant\":\"ნიკა\"}")->status,
                 403);

        Phone other(*served, "127.0.0.6");
        pair(*served, other, QStringLiteral("ტელეფონი 3"));
        QCOMPARE(other.post("/login", "{\"ID\":1}")->status, 403); // no PIN given
        QCOMPARE(json(other.post("/login", "{\"ID\":1,\"pin\":\"4321\"}")),
                 std::string("200 {\"ID\":1,\"Oficianti\":\"ნიკა\"}"));
        QVERIFY(json(other.get("/pair")).find("\"waiter\":{\"ID\":1") != std::string::npos);
        QCOMPARE(json(other.post("/logout", "")), std::string("200 {}"));
        QCOMPARE(other.put("/busytable", "{\"table\":8,\"busy\":1,\"oficiant\":\"ნიკა\"}")->status,
                 403);
    }

    // A phone acts for its own waiter only: on tables of a waiter with a PIN it writes nothing,
    // on a colleague's table without a PIN it may; a request that touches a refused table
    // writes none of its lines.
    void actingForOthers_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("open in another's name")
            << "PUT" << "{\"table\":7,\"busy\":1,\"oficiant\":\"ლევანი\"}" << 403;
        QTest::newRow("free a table of a waiter with a PIN")
            << "PUT" << "{\"table\":5,\"busy\":0,\"oficiant\":\"\"}" << 403;
        QTest::newRow("lines on a table of a waiter with a PIN")
            << "POST" << "[{\"table\":5,\"kerdzi_n\":1,\"raodenoba\":1}]" << 403;
        QTest::newRow("a good table first, then a refused one")
            << "POST"
            << "[{\"table\":6,\"kerdzi_n\":1,\"raodenoba\":1},{\"table\":5,\"kerdzi_n\":1,"
               "\"raodenoba\":1}]"
            << 403;
        QTest::newRow("with a key too")
            << "POST+key" << "[{\"table\":6,\"kerdzi_n\":1,\"raodenoba\":1},{\"table\":5,"
               "\"kerdzi_n\":1,\"raodenoba\":1}]"
            << 403;
        QTest::newRow("lines on a colleague's table without a PIN")
            << "POST" << "[{\"table\":6,\"kerdzi_n\":1,\"raodenoba\":1}]" << 200;
        QTest::newRow("open in one's own name")
            << "PUT" << "{\"table\":7,\"busy\":1,\"oficiant\":\"მარიამი\"}" << 200;
    }
    void actingForOthers() {
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(int, status);
        Phone phone(*served, "127.0.0.7");
        pair(*served, phone, QStringLiteral("ტელეფონი 4"));
        QCOMPARE(phone.post("/login", "{\"ID\":2}")->status, 200);
        db::Db d = served->open();
        const QString before = written(d);
        const test::http::Headers key{{"Idempotency-Key", "k-1"}};
        const test::http::Result r =
            method == u"PUT" ? phone.put("/busytable", body.toStdString())
                             : phone.post("/shekveta", body.toStdString(),
                                          method == u"POST+key" ? key : test::http::Headers{});
        QCOMPARE(r->status, status);
        if (status == 403) {
            QCOMPARE(written(d), before);
            QVERIFY(QString::fromStdString(r->body).contains(QStringLiteral("ნიკა")) ||
                    QString::fromStdString(r->body).contains(QStringLiteral("თქვენი სახელით")));
        } else {
            QVERIFY(written(d) != before);
        }
    }

    // A write sent from another site's page, through a browser holding the phone's cookie, is
    // refused; the app's own origin passes.
    void foreignOrigin() {
        Phone phone(*served, "127.0.0.8");
        pair(*served, phone, QStringLiteral("ტელეფონი 5"));
        QCOMPARE(phone.post("/login", "{\"ID\":2}")->status, 200);
        db::Db d = served->open();
        const QString before = written(d);
        QCOMPARE(phone.put("/busytable", openSeven, {{"Origin", "http://evil.example"}})->status,
                 403);
        QCOMPARE(phone.post("/logout", "", {{"Origin", "null"}})->status, 403);
        QCOMPARE(written(d), before);
        const std::string own = "http://127.0.0.1:" + std::to_string(served->running().port());
        QCOMPARE(phone.put("/busytable", openSeven, {{"Origin", own}})->status, 200);
    }
};

VELMORA_DB_TEST_MAIN(ServiceDevicesTest)
#include "tst_service_devices.moc"
