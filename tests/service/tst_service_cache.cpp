// The read endpoints' kept answers: never older than the database, whoever wrote to it.
#include "db/changes.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "orders.h"
#include "runningservice.h"
#include "scratchdb.h"

#include <QFile>
#include <QtTest>

#include <cstdio>

using namespace velmora;
using test::RunningService;

namespace {

// Checks that a read answer follows the database at once, whichever connection, process or service
// changed it. init() gives a test its own seeded scratch database; the test then starts one or two
// services on it, reads through get(), changes the data and reads again. get() uses seen() to
// flatten an answer into one string with the body last, and the comparisons and searches work on
// that string. The rows written here are what the tests count on, such as table 2 busy, table 3
// free and inctb at 7, so changing them means changing the expected values too.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 4, inctb = 7, momsaxureoba = 10, "
                                 "dawesebuleba = 'Velmora'"));
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნიკა', 'აქტიური')"));
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba, momwodebeli) VALUES ('ხინკალი', 0.5, 1.2, 'ცხელი', "
                                 "40, ''), ('ლუდი', 1, 2.5, 'სასმელები', 3, 'შპს')"));
    test::exec(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) VALUES "
                                 "(0, '', 1, 0), (1, 'ნიკა', 2, 6), (0, '', 3, 0)"));
    test::exec(d,
               QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, GFASI, Raodenoba, "
                              "OFFICIANT, STATUSI, povari, TableNum, USERNUM, Tarigi, Starttime) "
                              "VALUES (1, 'ხინკალი', 1.2, 10, 'ნიკა', 2, 1, 2, 6, "
                              "'2026-03-15 00:00:00', '2026-03-15 18:45:00')"));
}

// Every read answer the devices ask for.
const char* const readPaths[] = {"/ofi",
                                 "/Param",
                                 "/busytable",
                                 "/kerdzebi",
                                 "/samza?ofi=%E1%83%9C%E1%83%98%E1%83%99%E1%83%90",
                                 "/shekveta?table=2",
                                 "/shekveta?table=3",
                                 "/samza"};

// What a client sees of an answer.
std::string seen(const test::http::Result& r) {
    // A failed request becomes a text without a newline, so it can't pass for an answer with an
    // empty body, which ends in one.
    if (!r)
        return "(no answer)";
    // Only these parts are compared; a difference in some other header doesn't count. The body
    // must stay last: ownWrites() recognises an empty body by the closing newline, and
    // writesByOthers() cuts the body off after the last newline.
    return std::to_string(r->status) + '\n' + test::header(r, "Content-Type") + '\n' +
           test::header(r, "Content-Encoding") + '\n' + test::header(r, "Content-Length") + '\n' +
           r->body;
}

// Runs SQL in another process: the sqlite3 shell or psql.
void shell(const db::ConnectionSettings& s, const QString& sql) {
    QString output;
    // QVERIFY2 returns from this helper only. The test is marked as failed, with the shell's
    // output as the message, but the caller runs on to its next line.
    QVERIFY2(test::shell(s, sql, &output) == 0, qPrintable(output));
}

std::string get(test::http::Client& c, const char* path) {
    return seen(c.Get(path));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and, for writesByOthers(), around
// each data row, so no row sees another row's writes. The services are locals of the test
// functions and are gone before cleanup() drops the database they use.
class ServiceCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScratchDatabase> scratch;

    // The reference points into scratch, and services are handed its address, so it is valid only
    // between init() and cleanup().
    const db::ConnectionSettings& settings() const { return scratch->settings(); }

private Q_SLOTS:
    void init() {
        scratch = std::make_unique<test::ScratchDatabase>();
        db::Db d = scratch->openWithSchema();
        seed(d);
    }
    void cleanup() { scratch.reset(); }

    // A write by another program, or by the desk's code on a connection of its own, shows in
    // the very next answer. One worker answers, so that a kept answer would be given again if
    // the write went unnoticed.
    void writesByOthers_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shows");
        const QString shellName = test::engine() == db::Engine::SQLite ? QStringLiteral("sqlite3")
                                                                       : QStringLiteral("psql");
        // "(empty)" in shows is a marker, not text to search for: writesByOthers() then requires a
        // body of no bytes. Freeing table 2, for example, leaves no busy table, as 1 and 3 are
        // seeded free.
        const struct {
            const char* name;
            const char* sql;
            const char* path;
            const char* shows;
        } writes[] = {
            {"menu price", "UPDATE kerdzebi SET gasayidi = 3.75 WHERE Dasaxeleba = 'ლუდი'",
             "/kerdzebi", "\"gasayidi\":3.75"},
            {"table freed", "UPDATE busytable SET Busy = 0 WHERE TableNum = 2", "/busytable",
             "(empty)"},
            {"counter", "UPDATE Parametres SET inctb = 99", "/Param", "\"inctb\":99"},
            {"new waiter", "INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES ('ანა', 'x')",
             "/ofi", "ანა"},
            {"kitchen line done", "UPDATE Shekvetebi SET STATUSI = 3",
             "/samza?ofi=%E1%83%9C%E1%83%98%E1%83%99%E1%83%90", "(empty)"},
            {"line added",
             "INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, Raodenoba, STATUSI, TableNum, USERNUM) "
             "VALUES (2, 'ლუდი', 4, 0, 2, 6)",
             "/shekveta?table=2", "\"Kerdzi_DAS\":\"ლუდი\""},
            {"line deleted", "DELETE FROM Shekvetebi", "/shekveta?table=2", "(empty)"},
        };
        // The seven writes give fourteen rows, one through the engine's shell and one through a
        // desk connection for each.
        for (const auto& w : writes) {
            QTest::addRow("%s, %s", qPrintable(shellName), w.name)
                << shellName << QString::fromUtf8(w.sql) << w.path << QString::fromUtf8(w.shows);
            QTest::addRow("desk connection, %s", w.name)
                << QStringLiteral("desk") << QString::fromUtf8(w.sql) << w.path
                << QString::fromUtf8(w.shows);
        }
    }

    void writesByOthers() {
        QFETCH(QString, writer);
        QFETCH(QString, sql);
        QFETCH(QString, path);
        QFETCH(QString, shows);
        RunningService running(&settings(),
                               [](service::ServiceOptions& o) { o.limits.workers = 1; });
        test::http::Client c = running.client();
        c.set_keep_alive(true);
        const std::string target = path.toStdString();
        const std::string before = get(c, target.c_str());
        // The first read lets the service keep the answer and this one may be served from it.
        // Without a kept answer in place, the read after the write would prove nothing.
        QCOMPARE(get(c, target.c_str()), before);

        if (writer == u"desk") {
            db::Db desk = scratch->open();
            // The transaction has to be finished before the next read, which must already show the
            // change.
            db::transact(desk, [&](db::Transaction& tx) { tx.db().execute(sql); });
        } else {
            shell(settings(), sql);
        }
        const std::string after = get(c, target.c_str());
        // Guards the check on shows: an expected text that was already there, or a body that was
        // already empty, would otherwise pass without the write having been noticed.
        QVERIFY2(after != before, after.c_str());
        // Takes what follows the last newline, which is the whole body only as long as the body
        // has no newline of its own. For "(no answer)" rfind finds nothing, and npos + 1 wraps to
        // 0, so the whole text is taken.
        const QString body = QString::fromStdString(after.substr(after.rfind("\n") + 1));
        if (shows == u"(empty)")
            QVERIFY2(body.isEmpty(), after.c_str());
        else
            QVERIFY2(body.contains(shows), after.c_str());
    }

    // The service's own writes show in its next reads, on any worker.
    void ownWrites() {
        RunningService running(&settings());
        test::http::Client c = running.client();
        QVERIFY(get(c, "/busytable").find("\"Table\":3") == std::string::npos);
        // A closing newline means an empty body: table 3 has no order lines yet. Reading it now
        // also gives the service an empty answer to keep, which the order below must displace.
        QVERIFY(get(c, "/shekveta?table=3").ends_with("\n"));
        c.Put("/busytable", "{\"table\":3,\"busy\":1,\"oficiant\":\"ნიკა\"}", "application/json");
        QVERIFY(get(c, "/busytable").find("{\"Table\":3,\"Busy\":1}") != std::string::npos);
        // Making table 3 busy also moves the counter on, from the seeded 7 to 8, so one request
        // has to renew the answers of two endpoints.
        QVERIFY(get(c, "/Param").find("\"inctb\":8") != std::string::npos);
        // Dish 2 is the second one seeded, 'ლუდი', the name looked for in the next answer.
        c.Post("/shekveta", "[{\"table\":3,\"kerdzi_n\":2,\"raodenoba\":1}]", "application/json");
        QVERIFY(get(c, "/shekveta?table=3").find("\"Kerdzi_DAS\":\"ლუდი\"") != std::string::npos);
    }

    // Kept answers are the answers, byte for byte: a service that keeps none gives the same,
    // the first time and again.
    void sameBytesWithoutTheCache() {
        RunningService cached(&settings());
        // Both services work on the same database, so a difference between their answers can only
        // come from the keeping.
        RunningService fresh(&settings(),
                             [](service::ServiceOptions& o) { o.cacheAnswers = false; });
        test::http::Client a = cached.client();
        test::http::Client b = fresh.client();
        a.set_keep_alive(true);
        for (int round = 0; round < 3; ++round) {
            for (const char* path : readPaths) {
                // The service that keeps nothing is asked first and sets the expected bytes. The
                // other is then asked twice: its first answer must already reflect the last write,
                // and its second may be a kept one.
                const std::string expected = get(b, path);
                QCOMPARE(get(a, path), expected);
                QCOMPARE(get(a, path), expected);
            }
            // A write in between, seen alike by both.
            writeBetweenRounds(round);
        }
    }

    // A database file replaced by another (a restored copy): its contents are answered.
    void replacedFile() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        RunningService running(&settings(),
                               [](service::ServiceOptions& o) { o.limits.workers = 1; });
        test::http::Client c = running.client();
        c.set_keep_alive(true);
        QVERIFY(get(c, "/kerdzebi").find("ხინკალი") != std::string::npos);
        // Asked again so that an answer from the old file may be in use when the file is replaced.
        QVERIFY(get(c, "/kerdzebi").find("ხინკალი") != std::string::npos);

        const QString copy = scratch->folder() + QStringLiteral("/copy.sqlite");
        {
            // The inner scope ends this connection before the rename, so the copy is complete and
            // no longer in use when it takes the other file's place.
            db::Db other = db::Db::open(db::ConnectionSettings::sqlite(copy), db::OpenMode::Create);
            db::createSchema(other);
            test::exec(other, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, tipi) VALUES "
                                             "('ფხალი', 'ცივი')"));
        }
        // std::rename replaces an existing file, which QFile::rename refuses to do. A connection
        // opened earlier still refers to the old file, now without a name, so a service that went
        // on using it would answer the old menu.
        QCOMPARE(std::rename(QFile::encodeName(copy).constData(),
                             QFile::encodeName(settings().sqlitePath).constData()),
                 0);
        const std::string after = get(c, "/kerdzebi");
        QVERIFY2(after.find("ფხალი") != std::string::npos, after.c_str());
        QVERIFY2(after.find("ხინკალი") == std::string::npos, after.c_str());
    }

    // The server ended the service's sessions (a restart) and the data changed meanwhile:
    // the change is answered.
    void serverSessionsEnded() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        RunningService running(&settings(),
                               [](service::ServiceOptions& o) { o.limits.workers = 1; });
        test::http::Client c = running.client();
        c.set_keep_alive(true);
        QVERIFY(get(c, "/kerdzebi").find("\"gasayidi\":2.5") != std::string::npos);
        db::Db admin = scratch->open();
        // Ends the sessions on this database except the one asking. The second argument makes the
        // call wait up to 60 000 ms for a session to be gone, so that the update below comes after
        // the service has lost its connection.
        test::exec(admin, QStringLiteral("SELECT pg_terminate_backend(pid, 60000) FROM "
                                         "pg_stat_activity WHERE datname = current_database() "
                                         "AND pid <> pg_backend_pid()"));
        shell(settings(), QStringLiteral("UPDATE kerdzebi SET gasayidi = 4"));
        const std::string after = get(c, "/kerdzebi");
        // The seeded prices are 1.2 and 2.5, so a price starting with 4 can only come from the
        // update.
        QVERIFY2(after.find("\"gasayidi\":4") != std::string::npos, after.c_str());
    }

    // A PostgreSQL database made before the change counter existed: nothing proves a kept
    // answer current, so every answer is made afresh.
    void databaseWithoutCounter() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        {
            db::Db d = scratch->open();
            // Shows that a new schema has the counter; otherwise its absence after the triggers
            // are dropped would mean nothing.
            QVERIFY(db::hasChangeCounter(d));
            for (const db::Table& t : db::tables())
                d.execute(QStringLiteral("DROP TRIGGER velmora_change ON %1").arg(t.name));
            QVERIFY(!db::hasChangeCounter(d));
        }
        // Started only after the triggers are gone, so the service never sees this database with a
        // counter.
        RunningService running(&settings(),
                               [](service::ServiceOptions& o) { o.limits.workers = 1; });
        test::http::Client c = running.client();
        c.set_keep_alive(true);
        QVERIFY(get(c, "/Param").find("\"inctb\":7") != std::string::npos);
        shell(settings(), QStringLiteral("UPDATE Parametres SET inctb = 12"));
        // A kept answer would still say 7.
        QVERIFY(get(c, "/Param").find("\"inctb\":12") != std::string::npos);

        // Putting the counter back (an upgrade) lets a new service keep answers again.
        db::Db d = scratch->open();
        db::ensureChangeCounter(d);
        QVERIFY(db::hasChangeCounter(d));
    }

private:
    // Called after the reads of a round, so a write is checked by the round that follows. Round 0
    // writes through a connection in this process and round 1 through another process. Round 2 is
    // the last, with no reads after it, and writes nothing.
    void writeBetweenRounds(int round) {
        db::Db d = scratch->open();
        switch (round) {
        case 0:
            db::transact(d, [](db::Transaction& tx) {
                orders::setTableState(tx, orders::findTable(tx.db(), 3).id, 1, 8, "ნიკა");
            });
            break;
        case 1:
            // Lowers the stock of both seeded dishes, from 40 to 39 and from 3 to 2, so the
            // /kerdzebi answer has to differ in round 2.
            shell(settings(), QStringLiteral("UPDATE kerdzebi SET raodenoba = raodenoba - 1"));
            break;
        default:
            break;
        }
    }
};

VELMORA_DB_TEST_MAIN(ServiceCacheTest)
#include "tst_service_cache.moc"
