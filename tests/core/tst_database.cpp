// The database on the engine under test: velmora-db, the dialect, dates, the reading rules
// and kitchen routing.
#include "db/changes.h"
#include "db/query.h"
#include "db/requestkeys.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "desk.h"
#include "kitchen.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"

#include <QSqlRecord>
#include <QtTest>

#include <cstdio>
#include <map>
#include <set>
#include <thread>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// The path of the velmora-db program comes from the build as a macro, so the tests run the real
// executable as a separate process.
const QString tool = QStringLiteral(VELMORA_DB_TOOL);

// Makes the database one of a version before the change counter: its table and triggers go.
void dropChangeCounter(db::Db& d) {
    // Triggers and table go in one transaction, so no other connection meets triggers whose table
    // is already gone.
    db::Transaction tx(d);
    if (d.engine() == db::Engine::PostgreSQL) {
        // CASCADE takes along the triggers that call the function, so they need not be listed one
        // by one as on SQLite.
        d.execute(QStringLiteral("DROP FUNCTION velmora_count_change() CASCADE"));
    } else {
        db::Query triggers(d, QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                             "'trigger' AND name LIKE 'velmora_change_%'"));
        QStringList names;
        for (triggers.exec(); triggers.hasRow(); triggers.next())
            names << triggers.text(0);
        // The names are copied out and the query is finished before the first DROP, so no cursor
        // stands open on sqlite_master while the schema changes.
        triggers.finish();
        for (const QString& name : names)
            d.execute(QStringLiteral("DROP TRIGGER %1").arg(name));
    }
    d.execute(QStringLiteral("DROP TABLE velmora_changes"));
    tx.commit();
}

// Adds one order line with a price of 2.5 and a quantity of 3, so it counts 7.5 towards the
// order's sum. The status starts at 0; tests that need another one update it afterwards.
void insertLine(db::Db& d, int usernum, const QString& waiter, const QDate& day,
                const QDateTime& start = QDateTime()) {
    db::Query(d, QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, GFASI, Raodenoba, "
                                "OFFICIANT, Tarigi, Starttime, STATUSI, povari, TableNum, USERNUM) "
                                "VALUES (1, 'x', 2.5, 3, :OF, :D, :S, 0, 0, 1, :U)"))
        .bindText(QStringLiteral("OF"), waiter)
        .bindDate(QStringLiteral("D"), day)
        .bindDateTime(QStringLiteral("S"), start)
        .bind(QStringLiteral("U"), usernum)
        .exec();
}

} // namespace

// Each test builds its own scratch database, so none depends on what another left behind or on
// their order. Tests that set the default database close this thread's connection before they end,
// because that connection would otherwise outlive its scratch database. Tests of one engine's
// behaviour skip themselves on the other.
class DatabaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // init creates every table and column and the settings row; check agrees; a second
    // init refuses without touching anything.
    void initThenCheck() {
        ScratchDatabase scratch;
        const QString udl = scratch.writeConnectionFile();
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("init"), udl}, &output), 0);
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &output), 0);

        // The result is also read through a connection of the test's own, so the check does not
        // rest on the tool's word alone.
        db::Db d = scratch.open();
        QVERIFY(db::missingSchemaParts(d).isEmpty());
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Parametres")), 1);
        // The fresh settings row reads as zeros and empty texts. QString() compares equal to an
        // empty text, so it does not matter here whether a field is null or empty.
        const settings::Settings s = settings::read(d);
        QCOMPARE(s.tables, 0);
        QCOMPARE(s.inctb, 0);
        QCOMPARE(s.momsaxureoba, 0.0);
        QCOMPARE(s.dawesebuleba, QString());
        QCOMPARE(s.command, QString());

        QVERIFY(test::runTool(tool, {QStringLiteral("init"), udl}, &output) != 0);
        QVERIFY2(output.contains(QStringLiteral("already has")), qPrintable(output));
        // Still one row: the refused init did not insert a second settings row before it gave up.
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Parametres")), 1);
    }

    void checkListsWhatIsMissing() {
        ScratchDatabase scratch;
        {
            // The inner scope ends this connection before the tool opens the same database from
            // another process.
            db::Db d = scratch.openWithSchema();
            // One whole table and one column of a table that stays: the report must name the first
            // by its table and the second as table.column.
            d.execute(QStringLiteral("DROP TABLE uplebebi"));
            d.execute(QStringLiteral("ALTER TABLE Shekvetebi DROP COLUMN endtime"));
        }
        QString output;
        QCOMPARE(
            test::runTool(tool, {QStringLiteral("check"), scratch.writeConnectionFile()}, &output),
            1);
        QVERIFY2(output.contains(QStringLiteral("uplebebi")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Shekvetebi.endtime")), qPrintable(output));

        // Some tables exist here, so the error points to check. A database with no tables at all
        // is sent to init instead, as emptyDatabaseIsNamedWithItsCommand shows.
        db::Db d = scratch.open();
        const QString error = test::errorOf([&] { db::requireSchema(d); });
        QVERIFY2(error.contains(QStringLiteral("velmora-db check")), qPrintable(error));
    }

    // A database made before the indexes: the programs accept it, check notes the indexes,
    // upgrade adds them without touching a row, and a second upgrade has nothing to do.
    void upgradeAddsTheIndexes() {
        ScratchDatabase scratch;
        const bool pg = test::engine() == db::Engine::PostgreSQL;
        // Flattens the three tables into one list of cell texts, ordered by ID. Two equal dumps
        // therefore mean the same rows with the same values, and a column added by the upgrade
        // would show as a difference as well.
        auto dump = [](db::Db& d) {
            QStringList rows;
            for (const QString& table : {QStringLiteral("Shekvetebi"), QStringLiteral("nisiebi"),
                                         QStringLiteral("Parametres")}) {
                // A table name cannot be a bound parameter, so it is put into the text; the names
                // are the literals above.
                db::Query q(d, QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(table));
                for (q.exec(); q.hasRow(); q.next())
                    for (int i = 0; i < q.columns(); ++i)
                        rows << q.text(i);
            }
            return rows;
        };
        QStringList before;
        {
            db::Db d = scratch.openWithSchema();
            insertLine(d, 5, QStringLiteral("ნიკა"), QDate(2026, 3, 1));
            insertLine(d, 6, QStringLiteral("ანა"), QDate(2026, 3, 2));
            test::exec(d,
                       QStringLiteral("INSERT INTO nisiebi (FN, whois, nisia, USERNUM, tarigi) "
                                      "VALUES ('x', 'კლიენტი', 12.5, '5', '2026-03-01 00:00:00')"));
            // The index names are taken from the engine's own catalog by their ix prefix. The
            // prefix also leaves out the indexes an engine makes by itself for keys.
            db::Query q(d,
                        pg ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = "
                                            "current_schema() AND indexname LIKE 'ix%'")
                           : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                            "AND name LIKE 'ix%'"));
            QStringList names;
            for (q.exec(); q.hasRow(); q.next())
                names << q.text(0);
            // Confirms that the catalog query found as many indexes as the program defines, before
            // they are dropped. Without this, an index outside the prefix would stay and the test
            // would begin from the wrong state.
            QCOMPARE(names.size(), qsizetype(db::indexes().size()));
            for (const QString& name : names)
                d.execute(QStringLiteral("DROP INDEX %1").arg(name));
            QCOMPARE(db::missingIndexes(d).size(), qsizetype(db::indexes().size()));
            // A database made before the change counter.
            dropChangeCounter(d);
            QVERIFY(!db::hasChangeCounter(d));
            // ...and before the service's request keys.
            d.execute(QStringLiteral("DROP TABLE velmora_requests"));
            QVERIFY(!db::hasRequestKeys(d));
            db::requireSchema(d); // the programs still start on it
            // Taken after everything has been dropped, so the later comparison spans the upgrade
            // and nothing else.
            before = dump(d);
        }
        const QString udl = scratch.writeConnectionFile();
        QString output;
        // Missing indexes, counter and request keys are only noted: check still exits with 0,
        // whereas a missing table or column makes it exit with 1.
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("velmora-db upgrade")), qPrintable(output));
        QCOMPARE(test::runTool(tool, {QStringLiteral("upgrade"), udl}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("Shekvetebi(Tarigi, USERNUM)")) &&
                     output.contains(db::requestKeysName),
                 qPrintable(output));
        {
            db::Db d = scratch.open();
            QVERIFY(db::missingIndexes(d).isEmpty());
            QVERIFY(db::hasChangeCounter(d));
            QVERIFY(db::hasRequestKeys(d));
            // Equal to the dump taken before the upgrade, so the rows of the three tables were
            // neither changed nor added to.
            QCOMPARE(dump(d), before);
        }
        QCOMPARE(test::runTool(tool, {QStringLiteral("upgrade"), udl}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("nothing to add")), qPrintable(output));
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &output), 0);
        // Once nothing is missing, check no longer mentions the upgrade at all.
        QVERIFY2(!output.contains(QStringLiteral("upgrade")), qPrintable(output));

        // A database without the tables is not upgraded: it needs init.
        ScratchDatabase empty;
        // Opening is enough to have a database that exists but holds no tables.
        empty.open();
        QCOMPARE(
            test::runTool(tool, {QStringLiteral("upgrade"), empty.writeConnectionFile()}, &output),
            1);
        QVERIFY2(output.contains(QStringLiteral("Nothing was changed")), qPrintable(output));
    }

    void emptyDatabaseIsNamedWithItsCommand() {
        ScratchDatabase scratch;
        // Opened without a schema, so requireSchema finds none of the tables and names init, not
        // check.
        db::Db d = scratch.open();
        const QString error = test::errorOf([&] { db::requireSchema(d); });
        QVERIFY2(error.contains(QStringLiteral("velmora-db init")), qPrintable(error));
    }

    void demo() {
        ScratchDatabase scratch;
        const bool sqlite = test::engine() == db::Engine::SQLite;
        // A SQLite path gets its connection file written beside it.
        const QString target =
            sqlite ? scratch.settings().sqlitePath : scratch.writeConnectionFile();
        QString output;
        QCOMPARE(test::runTool(tool, {QStringLiteral("demo"), target}, &output), 0);
        // Both engines end with a connection file in the scratch folder. On SQLite it is the demo
        // that has to have written it, and the check that follows shows that it works.
        const QString udl = QDir(scratch.folder()).filePath(QStringLiteral("kavshiri.udl"));
        QVERIFY(QFile::exists(udl));
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &output), 0);

        db::Db d = scratch.open();
        const settings::Settings s = settings::read(d);
        QCOMPARE(s.tables, 12);
        QCOMPARE(s.inctb, 0);
        QCOMPARE(s.momsaxureoba, 10.0);
        QCOMPARE(s.dawesebuleba, QStringLiteral("Velmora"));
        QCOMPARE(QFileInfo(s.command).absolutePath(),
                 QDir(scratch.folder()).filePath(QStringLiteral("fiscal")));
        // The folder for the answer file must really exist, not just be named in the settings.
        QVERIFY(QFileInfo(QFileInfo(s.answer).absolutePath()).isDir());
        // One free row for each of the 12 tables in the settings.
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable WHERE Busy = 0")),
                 12);
        QCOMPARE(
            test::count(
                d, QStringLiteral("SELECT COUNT(*) FROM OFICIANTI WHERE mdgomareoba = 'აქტიური'")),
            3);
        QCOMPARE(
            test::count(
                d, QStringLiteral("SELECT COUNT(*) FROM OFICIANTI WHERE mdgomareoba = 'პასიური'")),
            1);
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(DISTINCT tipi) FROM kerdzebi")), 5);
        QVERIFY(test::count(d, QStringLiteral("SELECT COUNT(*) FROM kerdzebi")) >= 25);
        // One cook with two departments, and dishes that reach the kitchen and some that don't.
        QCOMPARE(
            test::count(d, QStringLiteral("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM uplebebi "
                                          "GROUP BY povari) AS c")),
            2);
        // The first type has a department among the demo's cooks and gives 1; drinks have none and
        // give 0.
        QCOMPARE(kitchen::gagzavnapovartan(d, QStringLiteral("ცხელი კერძები")), 1);
        QCOMPARE(kitchen::gagzavnapovartan(d, QStringLiteral("სასმელები")), 0);

        // demo refuses a database that has tables, like init.
        QVERIFY(test::runTool(tool, {QStringLiteral("demo"), udl}, &output) != 0);
    }

    // "%" matches every order number, "42" only 42.
    void integerLike() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // The numbers are chosen to expose a loose match: 142 ends in 42 and 420 begins with it,
        // while 7 has nothing in common with it.
        for (int n : {42, 142, 7, 420})
            insertLine(d, n, QStringLiteral("ნიკა"), QDate(2018, 3, 15));
        // The dialect supplies the condition that matches an integer column against a text
        // pattern, so the same query text can be built for both engines.
        const QString sql = QStringLiteral("SELECT USERNUM FROM Shekvetebi WHERE ") +
                            d.dialect().intLike(QStringLiteral("USERNUM"), QStringLiteral(":USR")) +
                            QStringLiteral(" ORDER BY USERNUM");
        auto matches = [&](const QString& pattern) {
            db::Query q(d, sql);
            q.bindText(QStringLiteral("USR"), pattern);
            QList<int> found;
            for (q.exec(); q.hasRow(); q.next())
                found << q.integer(0);
            return found;
        };
        // The order is numeric. Sorted as text the numbers would come as 142, 42, 420, 7.
        QCOMPARE(matches(QStringLiteral("%")), (QList<int>{7, 42, 142, 420}));
        QCOMPARE(matches(QStringLiteral("42")), (QList<int>{42}));
        QCOMPARE(matches(QStringLiteral("42%")), (QList<int>{42, 420}));
    }

    void textLikeIgnoresCaseAndEscapes() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // The second name is three characters long: a, one backslash and b.
        for (const char* name : {"Nika", "a\\b", "ნიკა"})
            insertLine(d, 1, QString::fromUtf8(name), QDate(2018, 3, 15));
        auto countLike = [&](const QString& pattern) {
            db::Query q(
                d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE ") +
                       d.dialect().textLike(QStringLiteral("OFFICIANT"), QStringLiteral(":OF")));
            // exec() already stands on the first row, so the count can be read without a call to
            // next().
            q.bindText(QStringLiteral("OF"), pattern).exec();
            return q.integer(0);
        };
        QCOMPARE(countLike(QStringLiteral("NIKA")), 1);
        // The backslash is the default escape character of LIKE on PostgreSQL. Left alone, the
        // pattern would look for "ab" and find nothing, so the dialect has to make it count as
        // itself.
        QCOMPARE(countLike(QStringLiteral("a\\b")), 1);
        QCOMPARE(countLike(QStringLiteral("ნიკა")), 1);
        QCOMPARE(countLike(QStringLiteral("%")), 3);
    }

    // A line dated D is found by the range D..D, and ranges compare as dates; full times
    // come back unchanged.
    void dateRanges() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        const QDate day(2018, 3, 15);
        const QDateTime evening(day, QTime(18, 45));
        // The start time is in the evening while the day itself is stored in Tarigi, so the range
        // must find the line by its date whatever the hour of the order.
        insertLine(d, 1, QStringLiteral("a"), day, evening);
        insertLine(d, 2, QStringLiteral("b"), day.addDays(1));
        insertLine(d, 3, QStringLiteral("c"), QDate(2018, 12, 1));
        // Both ends belong to the range, so the same day given twice selects that one day.
        auto inRange = [&](const QDate& from, const QDate& to) {
            db::Query q(d, QStringLiteral("SELECT USERNUM FROM Shekvetebi WHERE Tarigi >= :ST AND "
                                          "Tarigi <= :EN ORDER BY USERNUM"));
            q.bindDate(QStringLiteral("ST"), from).bindDate(QStringLiteral("EN"), to);
            QList<int> found;
            for (q.exec(); q.hasRow(); q.next())
                found << q.integer(0);
            return found;
        };
        QCOMPARE(inRange(day, day), (QList<int>{1}));
        QCOMPARE(inRange(day, day.addDays(1)), (QList<int>{1, 2}));
        // The bounds mix months of one and two digits. Compared as text without leading zeros,
        // 2018-3-15 would sort after 2018-11-30 and be lost; compared as dates, both March lines
        // are found and 1 December is left out.
        QCOMPARE(inRange(QDate(2018, 3, 2), QDate(2018, 11, 30)), (QList<int>{1, 2}));

        const std::vector<orders::OrderLine> lines = orders::orderLines(d, 1);
        QCOMPARE(lines.size(), std::size_t(1));
        // A plain date reads back as midnight of that day, while the start keeps its 18:45.
        QCOMPARE(lines[0].tarigi, QDateTime(day, QTime(0, 0)));
        QCOMPARE(lines[0].starttime, evening);
        // The end time was never set and reads as an invalid QDateTime, which callers must test
        // for before using it.
        QVERIFY(!lines[0].endtime.isValid());
    }

    // Null fields and fields of an empty result read as 0, 0.0 and the empty text.
    void nullReads() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // Just the table number is given, so the other fields of the row are read without ever
        // having been set.
        d.execute(QStringLiteral("INSERT INTO busytable (TableNum) VALUES (5)"));
        const orders::TableState five = orders::findTable(d, 5);
        QCOMPARE(five.tableNum, 5);
        QCOMPARE(five.busy, 0);
        QCOMPARE(five.usernum, 0);
        QCOMPARE(five.oficiant, QString());
        QCOMPARE(five.gadaxdiliTanxa, 0.0);

        // A table without a row is not an error: the result comes back with its fields at zero. An
        // id of 0 is how a caller tells it from a free table, whose other fields look the same.
        const orders::TableState missing = orders::findTable(d, 6);
        QCOMPARE(missing.id, 0);
        QCOMPARE(missing.tableNum, 0);
        // An order with no lines adds up to 0.0, not to an error.
        QCOMPARE(orders::orderSum(d, 99), 0.0);

        db::Query q(
            d, QStringLiteral(
                   "SELECT Busy, OFICIANT, GadaxdiliTanxa FROM busytable WHERE TableNum = 77"));
        q.exec();
        QVERIFY(!q.hasRow());
        // The column was selected as Busy and is asked for as busy, so lookup by name ignores
        // case. It also works with no row to read from, as does the lookup by position below.
        QCOMPARE(q.integer(QStringLiteral("busy")), 0);
        QCOMPARE(q.text(QStringLiteral("OFICIANT")), QString());
        QCOMPARE(q.number(2), 0.0);
    }

    void orderSumAndCurrency() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        insertLine(d, 8, QStringLiteral("a"), QDate(2018, 3, 15));
        insertLine(d, 8, QStringLiteral("a"), QDate(2018, 3, 15));
        // Two lines of 3 at 2.5 each: 7.5 + 7.5 = 15.0.
        QCOMPARE(orders::orderSum(d, 8), 15.0);
        d.execute(
            QStringLiteral("INSERT INTO busytable (TableNum, GadaxdiliTanxa) VALUES (1, 12.3456)"));
        // All four decimals survive, so amounts are not rounded to two places on the way in or
        // out.
        QCOMPARE(orders::findTable(d, 1).gadaxdiliTanxa, 12.3456);
    }

    // At least one department row matching the type (as a LIKE pattern) routes to the kitchen,
    // and a line so marked shows in the queue of a cook of that department.
    void kitchenRouting_data() {
        QTest::addColumn<QString>("tipi");
        QTest::addColumn<int>("mark");
        QTest::newRow("one cook") << "ცხელი კერძები" << 1;
        // The mark says whether a cook is concerned, not how many: two matching rows still give 1.
        QTest::newRow("two cooks") << "სალათები" << 1;
        QTest::newRow("no department") << "სასმელები" << 0;
        // The dish's type is the pattern and the department is the text it is matched against, so
        // this type finds the hot dishes department.
        QTest::newRow("percent in type") << "ცხელი%" << 1;
        // The underscore stands for one character, not one byte, so it covers a Georgian letter
        // that takes three bytes in UTF-8.
        QTest::newRow("underscore in type") << "ს_ლათები" << 1;
        QTest::newRow("case ignored") << "GRILL" << 1;
        // An empty pattern matches nothing but an empty department, and there is none.
        QTest::newRow("empty type") << "" << 0;
    }
    void kitchenRouting() {
        QFETCH(QString, tipi);
        QFETCH(int, mark);
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // One query is reused for the four rows; each pass binds both values again before it runs.
        db::Query add(d,
                      QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES (:G, :P)"));
        // The first element names std::pair so that the compiler can deduce the type of the list;
        // the bare braces after it follow that type.
        for (const auto& [department, cook] : {std::pair{"ცხელი კერძები", "გიორგი"},
                                               {"სალათები", "გიორგი"},
                                               {"სალათები", "ნინო"},
                                               {"grill", "ნინო"}})
            add.bindText(QStringLiteral("G"), QString::fromUtf8(department))
                .bindText(QStringLiteral("P"), QString::fromUtf8(cook))
                .exec();
        QCOMPARE(kitchen::gagzavnapovartan(d, tipi), mark);

        db::Query(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, tipi) VALUES ('x', :T)"))
            .bindText(QStringLiteral("T"), tipi)
            .exec();
        // The placeholder :M appears twice and is bound once, so status and kitchen mark receive
        // the same value, 0 or 1.
        db::Query(d,
                  QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, STATUSI, povari, "
                                 "USERNUM) VALUES (1, 'x', :M, :M, 1)"))
            .bind(QStringLiteral("M"), mark)
            .exec();
        // With "%" for both filters nothing is narrowed by cook or department, so the queue is
        // empty exactly when the mark is 0.
        QCOMPARE(kitchen::queue(d, QStringLiteral("%"), QStringLiteral("%")).empty(), mark == 0);
    }

    // A cook's and a waiter's marks apply only from the states that lead to them; a line that
    // moved on meanwhile is left as it is.
    void guardedTransitions_data() {
        // Each row gives the status before, the action, whether the action reports success, and
        // the status after. In the rows that are refused, the status before and after is the same.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("to");
        QTest::newRow("take waiting") << 1 << "take" << true << 2;
        // Taking a line that is already taken is refused, so of two cooks who take the same line
        // one is told that it is gone.
        QTest::newRow("take taken") << 2 << "take" << false << 2;
        QTest::newRow("take cleared") << 100 << "take" << false << 100;
        QTest::newRow("start taken") << 2 << "start" << true << 3;
        // Starting again succeeds and leaves the status at 3, unlike taking again. Marking a line
        // that is already marked behaves in the same way.
        QTest::newRow("start started") << 3 << "start" << true << 3;
        QTest::newRow("start cleared") << 100 << "start" << false << 100;
        QTest::newRow("start waiting") << 1 << "start" << false << 1;
        QTest::newRow("end started") << 3 << "end" << true << 4;
        QTest::newRow("end finished") << 4 << "end" << false << 4;
        QTest::newRow("mark waiting") << 1 << "mark" << true << -5;
        QTest::newRow("mark taken") << 2 << "mark" << true << -5;
        QTest::newRow("mark marked") << -5 << "mark" << true << -5;
        QTest::newRow("mark finished") << 4 << "mark" << false << 4;
        QTest::newRow("mark cleared") << 100 << "mark" << false << 100;
    }
    void guardedTransitions() {
        QFETCH(int, from);
        QFETCH(QString, action);
        QFETCH(bool, moved);
        QFETCH(int, to);
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        insertLine(d, 1, QStringLiteral("ნიკა"), QDate(2018, 3, 15));
        // The line is inserted with status 0 and moved to the starting status directly, past the
        // guards under test. No WHERE is needed, as it is the only line.
        d.execute(QStringLiteral("UPDATE Shekvetebi SET STATUSI = %1").arg(from));
        const int id = test::count(d, QStringLiteral("SELECT MAX(ID) FROM Shekvetebi"));
        // The four functions share one signature, so the row's action name can select a plain
        // function pointer. An unknown name makes at() throw.
        const std::map<QString, bool (*)(db::Db&, int)> actions{
            {QStringLiteral("take"), kitchen::take},
            {QStringLiteral("start"), kitchen::start},
            {QStringLiteral("end"), kitchen::finish},
            {QStringLiteral("mark"), kitchen::markByWaiter}};
        QCOMPARE(actions.at(action)(d, id), moved);
        QCOMPARE(test::count(d, QStringLiteral("SELECT STATUSI FROM Shekvetebi")), to);
        const bool stamped = test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                           "WHERE endtime IS NOT NULL")) == 1;
        // The end time is written by a successful end and by nothing else. The row that ends a
        // finished line starts without an end time and must still have none afterwards.
        QCOMPARE(stamped, moved && action == u"end");
        QVERIFY(!actions.at(action)(d, id + 1)); // a line that is gone
    }

    // A text holding U+0000 is refused with a clear message before it reaches the engine.
    void nulCharacterRefused() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // The character sits in the middle of the name, where code that treats text as a C string
        // would cut it off and store just the first half.
        const QString name = QStringLiteral("ნი") + QChar(u'\0') + QStringLiteral("კა");
        QCOMPARE(test::errorOf([&] { insertLine(d, 1, name, QDate(2018, 3, 15)); }), db::nulInText);
        // The refused insert left no row, not even one with a shortened name.
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);
        // The connection goes on working.
        insertLine(d, 1, QStringLiteral("ნიკა"), QDate(2018, 3, 15));
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 1);
    }

    void refusesMissingSqliteFile() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.sqlite"));
        const QString error =
            test::errorOf([&] { db::Db::open(db::ConnectionSettings::sqlite(path)); });
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("velmora-db init")), qPrintable(error));
        // SQLite by default creates a missing file when it opens it. An empty file left behind
        // would make the next start look like a database without tables.
        QVERIFY(!QFile::exists(path));
    }

    // Each thread gets its own connection to the default database, closed when it ends.
    void connectionPerThread() {
        ScratchDatabase scratch;
        scratch.openWithSchema();
        db::setDefaultDatabase(scratch.settings());
        // The first use of threadDb() in a thread opens its connection; its name is kept to
        // compare with the worker's.
        const QString mine = db::threadDb().handle().connectionName();
        QString theirs;
        int tables = -1;
        std::thread worker([&] {
            theirs = db::threadDb().handle().connectionName();
            tables = settings::read(db::threadDb()).tables;
        });
        // The join comes before theirs and tables are read, as it is what makes the worker's
        // writes visible here. Objects local to the worker thread are destroyed before join
        // returns, so the worker's connection must be gone from the list by then.
        worker.join();
        QVERIFY(!theirs.isEmpty());
        QVERIFY(theirs != mine);
        QCOMPARE(tables, 0);
        QVERIFY(!QSqlDatabase::connectionNames().contains(theirs));
        // The end of the worker did not disturb this thread's connection, which is still the same
        // one.
        QCOMPARE(db::threadDb().handle().connectionName(), mine);
        db::closeThreadDb();
        QVERIFY(!QSqlDatabase::connectionNames().contains(mine));
    }

    void transactionRollsBackUnlessCommitted() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        {
            // The scope ends without commit(), so the destructor has to undo the insert.
            db::Transaction tx(d);
            d.execute(QStringLiteral("INSERT INTO busytable (TableNum) VALUES (1)"));
        }
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable")), 0);
        {
            db::Transaction tx(d);
            d.execute(QStringLiteral("INSERT INTO busytable (TableNum) VALUES (1)"));
            tx.commit();
        }
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable")), 1);
    }

    // A failed statement inside a savepoint is undone alone: the transaction goes on and
    // what it wrote before the savepoint commits (PostgreSQL would otherwise roll it all back).
    void savepointUndoesOnlyItsPart() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        {
            db::Transaction tx(d);
            // Written before the savepoint, so this part has to survive the rollback below.
            QCOMPARE(orders::allocateOrderNumber(tx), 1);
            db::Savepoint part(tx);
            QVERIFY_THROWS_EXCEPTION(
                db::DbError, test::exec(d, QStringLiteral("INSERT INTO nowhere VALUES (1)")));
            // After a failed statement PostgreSQL rejects further ones until the transaction goes
            // back to a savepoint or ends. Without this rollback the commit would fail to keep the
            // order number.
            part.rollback();
            tx.commit();
        }
        // The counter holds the 1 allocated before the savepoint.
        QCOMPARE(settings::read(d).inctb, 1);
    }

    // A session the server ended (a restart, an administrator) is noticed at the next
    // statement: a read and a desk operation run on a new connection, and a transaction
    // that lost its connection half-way runs once more from the start.
    void terminatedSessionReconnects() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        ScratchDatabase scratch;
        // A second session, which stays alive to terminate the other one and to look at the
        // results independently.
        db::Db admin = scratch.openWithSchema();
        test::exec(admin, QStringLiteral("UPDATE Parametres SET Tables = 3"));
        test::exec(admin, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi, "
                                         "raodenoba) VALUES ('ლუდი', 5, 'სასმელები', 10)"));
        const int dish = test::count(admin, QStringLiteral("SELECT MAX(ID) FROM kerdzebi"));
        db::setDefaultDatabase(scratch.settings());
        // Ends this thread's session and waits until it is gone.
        auto terminate = [&] {
            const int pid = test::count(db::threadDb(), QStringLiteral("SELECT pg_backend_pid()"));
            // Makes sure that admin can see the session it is about to end, so that a wrong
            // process number does not pass unnoticed.
            QCOMPARE(test::count(admin, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                                       "WHERE pid = %1")
                                            .arg(pid)),
                     1);
            // The second argument is a timeout in milliseconds: the call waits up to a minute for
            // the session to end. Without it the call returns once the signal is sent, and the
            // next statement might still reach the old session.
            test::exec(admin, QStringLiteral("SELECT pg_terminate_backend(%1, 60000)").arg(pid));
        };

        terminate();
        QCOMPARE(settings::read(db::threadDb()).tables, 3);

        terminate();
        const desk::Added added = desk::addDish(db::threadDb(), 1, dish, 2, QStringLiteral("ნიკა"));
        // The order got number 1 and admin sees exactly one line, so the reconnection did not run
        // the operation twice.
        QCOMPARE(added.usernum, 1);
        QCOMPARE(orders::orderLines(admin, 1).size(), std::size_t(1));

        int attempts = 0;
        // The work may be run a second time from its beginning, so whatever it does outside the
        // database happens again too. Here attempts shows that: the first run ends its own
        // session, and the second leaves it alone.
        const int number = db::transact(db::threadDb(), [&](db::Transaction& tx) {
            if (++attempts == 1)
                terminate();
            return orders::allocateOrderNumber(tx);
        });
        QCOMPARE(attempts, 2);
        // Order 1 went to the dish added above, so this is 2. The counter below is also 2 and not
        // 3, as the broken first run left nothing behind.
        QCOMPARE(number, 2);
        QCOMPARE(settings::read(admin).inctb, 2);
        db::closeThreadDb();
    }

    // The change stamp moves once for each write to the restaurant's tables, whichever
    // connection looks first and however many look; reads, connections opened anew, a
    // statement that changes nothing and writes to the service's own tables leave it.
    void changeStampMovesOncePerWrite() {
        ScratchDatabase scratch;
        db::Db writer = scratch.openWithSchema();
        std::vector<db::Db> readers;
        readers.push_back(scratch.open());
        // Has each connection run an ordinary read and then give its stamp. The stamps go into a
        // set, so a single element means that the connections agree.
        auto lookAll = [&] {
            std::set<quint64> stamps;
            for (db::Db& r : readers) {
                test::count(r, QStringLiteral("SELECT COUNT(*) FROM busytable"));
                stamps.insert(db::changeStamp(r).value());
            }
            return stamps;
        };
        const quint64 start = db::changeStamp(readers[0]).value();
        const bool pg = test::engine() == db::Engine::PostgreSQL;
        // moves says whether the stamp must differ from the one before the statement.
        // inTransaction is true unless a row says otherwise, as the last one does.
        const struct {
            const char* what;
            QString sql;
            bool moves;
            bool inTransaction = true;
        } cases[] = {
            {"a read", QStringLiteral("SELECT COUNT(*) FROM kerdzebi"), false},
            {"the service's own table",
             QStringLiteral("INSERT INTO velmora_pins (waiter, hash, made) VALUES (1, 'x', 0)"),
             false},
            {"a setting", QStringLiteral("UPDATE Parametres SET Tables = Tables + 1"), true},
            // PostgreSQL's statement triggers count a statement that changed nothing too.
            {"nothing changed", QStringLiteral("UPDATE busytable SET Busy = 1 WHERE TableNum = -1"),
             pg},
            {"a waiter added outside a transaction",
             QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES ('ნინო', "
                            "'აქტიური')"),
             true, false},
        };
        quint64 before = start;
        QCOMPARE(lookAll(), std::set<quint64>{start});
        for (const auto& c : cases) {
            if (!c.inTransaction) {
                test::exec(writer, c.sql);
            } else {
                db::Transaction tx(writer);
                test::exec(writer, c.sql);
                tx.commit();
            }
            // A connection opened after the write looks first, then the older ones.
            readers.insert(readers.begin(), scratch.open());
            const std::set<quint64> after = lookAll();
            QVERIFY2(after.size() == 1, c.what);
            QVERIFY2((*after.begin() != before) == c.moves, c.what);
            // A second look with no write in between gives the same stamp, so looking does not
            // move it.
            QVERIFY2(lookAll() == after, c.what);
            // The next case is measured from here, which keeps each comparison to one statement.
            before = *after.begin();
        }
    }

    // A SQLite file whose counter goes under an open connection (an older copy restored into
    // it) and comes back (an upgrade): the connection's stamp follows every write meanwhile.
    void changeStampWhileTheCounterComesAndGoes() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        ScratchDatabase scratch;
        db::Db writer = scratch.openWithSchema();
        db::Db reader = scratch.open();
        auto write = [&] {
            test::exec(writer, QStringLiteral("UPDATE Parametres SET Tables = Tables + 1"));
        };
        quint64 before = db::changeStamp(reader).value();
        // The counter goes through the writer while the reader stays open, so the reader has to
        // find out at its next stamp.
        dropChangeCounter(writer);
        // Two rounds, because the first change could come from the counter's disappearance alone.
        // The second has no counter before or after it, so it is the write itself that must be
        // noticed.
        for (int round = 0; round < 2; ++round) {
            write();
            const quint64 after = db::changeStamp(reader).value();
            QVERIFY(after != before);
            before = after;
        }
        // The returned list names what was added. It must not be empty, or the counter did not
        // come back and the rest would prove nothing.
        QVERIFY(!db::upgradeSchema(writer).isEmpty());
        write();
        const quint64 after = db::changeStamp(reader).value();
        QVERIFY(after != before);
        // Nothing was written since the last look, so the stamp stays. A stamp that moved at each
        // look would pass the other checks but fail here.
        QCOMPARE(db::changeStamp(reader).value(), after);
    }

    // Screens sharing one watch: each reader hears of a change once, whatever another reader
    // took meanwhile; a reader that caught up, or that is new, has nothing unread.
    void changeWatchReaders() {
        ScratchDatabase scratch;
        db::Db writer = scratch.openWithSchema();
        db::ChangeWatch watch(scratch.settings());
        // Both readers are made before the first write and keep their own place in the shared
        // watch, so they start with nothing unread.
        db::ChangeWatch::Reader map(watch);
        db::ChangeWatch::Reader order(watch);
        QVERIFY(!map.changed());
        QVERIFY(!order.pending());
        auto write = [&] {
            db::Transaction tx(writer);
            test::exec(writer, QStringLiteral("UPDATE Parametres SET Tables = Tables + 1"));
            tx.commit();
        };

        write();
        // On PostgreSQL the news travels through the event loop.
        QTRY_VERIFY(map.pending());
        // pending() only asks, while changed() also marks the news as read: the first call returns
        // true and the second false.
        QVERIFY(map.changed());
        QVERIFY(!map.changed());
        // The watch has an unread state of its own, which the map reader did not use up by
        // reading.
        QVERIFY(watch.pending());
        QVERIFY(order.changed());
        QVERIFY(!order.changed());

        // A write to the service's own tables (a phone's PIN) is no news to the screens.
        test::exec(writer, QStringLiteral("INSERT INTO velmora_pins (waiter, hash, made) VALUES "
                                          "(1, 'x', 0)"));
        QVERIFY(!map.pending());

        write();
        QTRY_VERIFY(order.pending());
        // catchUp() marks the news as read without reporting it, for this reader alone; the map
        // reader still hears of the same write below.
        order.catchUp();
        QVERIFY(!order.pending());
        QVERIFY(map.changed());
        // A reader created now starts from the present and does not inherit earlier writes.
        QVERIFY(!db::ChangeWatch::Reader(watch).pending());
    }

    // The listening connection of a change watch lost (a server restart): the watch opens it
    // again, says that something may have changed, and hears later writes again.
    void changeWatchListensAgain() {
        if (test::engine() != db::Engine::PostgreSQL)
            QSKIP("PostgreSQL only");
        ScratchDatabase scratch;
        db::Db admin = scratch.openWithSchema();
        db::ChangeWatch watch(scratch.settings(), std::chrono::milliseconds(0));
        QVERIFY(!watch.changed());
        // Ends the sessions in this database other than admin's own, and so the one the watch
        // listens on. The timeout makes the call wait until they are gone.
        test::exec(admin, QStringLiteral("SELECT pg_terminate_backend(pid, 60000) FROM "
                                         "pg_stat_activity WHERE datname = current_database() "
                                         "AND pid <> pg_backend_pid()"));
        // True although nobody wrote: changes made while the watch was deaf cannot be known, so it
        // has to report one. The next call is false again, as it is reported once.
        QVERIFY(watch.changed());
        QVERIFY(!watch.changed());
        {
            db::Transaction tx(admin);
            test::exec(admin, QStringLiteral("UPDATE Parametres SET Tables = 2"));
            tx.commit();
        }
        // The new connection must be listening too, not just open; this write reaches the watch
        // only if it is.
        QTRY_VERIFY(watch.pending());
    }

    // A database whose folder cannot be written opens for reading: reads work, and so does
    // making sure of table rows that are all there; writing is refused. Once the folder can
    // be written again, the next transaction opens the file normally.
    void readOnlyFolder() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        ScratchDatabase scratch;
        {
            // The schema and three table rows are made while the folder can still be written.
            db::Db d = scratch.openWithSchema();
            orders::ensureTableRows(d, 3);
        }
        // Declared outside the block so that the same connection lives on after the folder becomes
        // writable again.
        std::optional<db::Db> d;
        {
            // The folder is read-only for as long as this object lives, that is, until the end of
            // the block. SQLite keeps its journal beside the database, so writing needs the folder
            // and not just the file.
            const test::ReadOnlyFolder readOnly(scratch.folder());
            if (!readOnly.ok())
                QSKIP("This environment cannot make a folder read-only (no chattr +i).");
            d.emplace(db::Db::open(scratch.settings()));
            QVERIFY(d->readOnly());
            QCOMPARE(orders::allTables(*d).size(), std::size_t(3));
            // Rows 1 to 3 exist already, so there is nothing to insert and the call must not try
            // to write.
            orders::ensureTableRows(*d, 3);
            try {
                // A fourth row has to be inserted, so this call must throw. QFAIL reports the
                // failure if it returns instead.
                orders::ensureTableRows(*d, 4);
                QFAIL("a row was written");
            } catch (const db::Unavailable& e) {
                QCOMPARE(e.reason(), db::Unavailable::Reason::ReadOnly);
            }
        }
        // The same call on the same object succeeds now: it reopens the file for writing, and
        // readOnly() turns false.
        orders::ensureTableRows(*d, 4);
        QVERIFY(!d->readOnly());
        QCOMPARE(orders::allTables(*d).size(), std::size_t(4));
    }

    // The SQLite file replaced by another: the next use of the connection opens the new one.
    // The file removed: work is refused, not written into a file nobody will see again.
    void replacedAndRemovedFile() {
        if (test::engine() != db::Engine::SQLite)
            QSKIP("SQLite only");
        ScratchDatabase scratch;
        scratch.openWithSchema();
        db::setDefaultDatabase(scratch.settings());
        // Opens this thread's connection on the original file before it is replaced. The
        // replacement is marked with 7 tables so that the two can be told apart.
        QCOMPARE(settings::read(db::threadDb()).tables, 0);

        const QString path = scratch.settings().sqlitePath;
        const QString other = QDir(scratch.folder()).filePath(QStringLiteral("other.sqlite"));
        {
            // Create allows the file to be made, which the default mode refuses. The block closes
            // the connection before the rename, so the file is complete when it moves.
            db::Db d = db::Db::open(db::ConnectionSettings::sqlite(other), db::OpenMode::Create);
            db::createSchema(d);
            test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 7"));
        }
        // std::rename replaces an existing file on POSIX systems, while QFile::rename refuses to
        // when the target exists. The open connection is left holding the old file, which no
        // longer has a name.
        QCOMPARE(
            std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
            0);
        QCOMPARE(settings::read(db::threadDb()).tables, 7);

        // Opened before the file is removed. On POSIX systems an open file stays usable after its
        // name is gone, so writes through this connection would succeed and then vanish.
        db::Db held = scratch.open();
        QVERIFY(QFile::remove(path));
        // True only when the work throws Unavailable with the reason FileGone. Work that succeeds
        // gives false, and an exception of another type passes through and fails the test.
        auto refused = [](auto&& work) {
            try {
                work();
            } catch (const db::Unavailable& e) {
                return e.reason() == db::Unavailable::Reason::FileGone;
            }
            return false;
        };
        QVERIFY(refused([] { db::threadDb(); }));
        // Starting a transaction is enough to be refused, so no statement runs against the removed
        // file.
        QVERIFY(refused([&] { db::Transaction tx(held); }));
        // Neither attempt made a new, empty file in place of the removed one.
        QVERIFY(!QFile::exists(path));
        db::closeThreadDb();
    }
};

VELMORA_DB_TEST_MAIN(DatabaseTest)
#include "tst_database.moc"
