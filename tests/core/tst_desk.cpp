// What the cash desk does to orders: adding dishes, deleting and correcting lines, moving an
// order, the prepaid amount and the table rows, on the engine under test.
#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "desk.h"
#include "numbers.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"
#include "stock.h"

#include <QtTest>

#include <thread>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// The result of find() is dereferenced unchecked, so the dish must still have its row in kerdzebi.
double stockOf(db::Db& d, int dish) {
    return stock::find(d, dish)->raodenoba;
}

// One row of the DELS change log. The fields stand in the order of the SELECT in changeLog(),
// which fills them by position, so the two must change together.
struct LogRow {
    int kerid;
    double raodenoba;
    int magida;
    int shekvetisn;
    QDateTime tarigi;
    QString raqna;
    QString das;
};

// Returns the log oldest first: back() is the latest operation, and log[1] the second one.
std::vector<LogRow> changeLog(db::Db& d) {
    db::Query q(d, QStringLiteral("SELECT KERid, RAODENOBA, MAGIDA, SHEKVETISN, TARIGI, RAQNA, das "
                                  "FROM DELS ORDER BY ID"));
    std::vector<LogRow> rows;
    // The row is read before next() is called, so exec() already stands on the first row, and an
    // empty log skips the loop.
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back({q.integer(0), q.number(1), q.integer(2), q.integer(3), q.dateTime(4),
                        q.text(5), q.text(6)});
    return rows;
}

// Counter at 41; tables 1-8 free (table 1 cleared before: USERNUM -1); dishes of a type with
// one cook (1), with two cooks (2) and without a cook (3).
void seed(db::Db& d) {
    // An UPDATE, since the schema already brings the settings row. With the counter at 41 the
    // first order of each test gets number 42.
    test::exec(d,
               QStringLiteral("UPDATE Parametres SET Tables = 8, inctb = 41, momsaxureoba = 10"));
    test::exec(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) VALUES "
                                 "(0, '', 1, -1), (0, '', 2, 0), (0, '', 3, 0), (0, '', 4, 0), "
                                 "(0, '', 5, 0), (0, '', 6, 0), (0, '', 7, 0), (0, '', 8, 0)"));
    // The tests refer to these dishes by ids 1, 2 and 3, in this order. Their stocks are 10, 1 and
    // 50, which the expected stock values start from.
    test::exec(
        d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba) "
                          "VALUES ('მწვადი', 8, 15, 'ცხელი', 10), ('ფხალი', 3, 9, 'სალათები', 1), "
                          "('ლუდი', 2, 5, 'სასმელები', 50)"));
    // The second type has two rows here, one for each cook, and the type of dish 3 has none.
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი'), "
                          "('სალათები', 'გიორგი'), ('სალათები', 'ნინო')"));
}

} // namespace

// Every test function and data row starts from a new seeded database, so the first order is 42
// throughout and no test depends on another.
class DeskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> scratch;
    // Declared after scratch and so destroyed first; optional lets init() open a new connection in
    // place for each test.
    std::optional<db::Db> d;

private Q_SLOTS:
    void init() {
        scratch = std::make_unique<ScratchDatabase>();
        d.emplace(scratch->openWithSchema());
        seed(*d);
    }
    void cleanup() {
        // The connection is closed before its scratch database is released.
        d.reset();
        scratch.reset();
    }

    // The first dish opens an order: it takes the next counter value, occupies the table and
    // lowers the stock. The second must join that order and leave the counter alone.
    void firstAndSecondDish() {
        // One second of slack, in case the stored start time is coarser than the clock read here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const desk::Added first = desk::addDish(*d, 1, 1, 2.5, QStringLiteral("ნიკა"));
        QCOMPARE(first.usernum, 42);
        QVERIFY(first.newOrder);
        QCOMPARE(settings::read(*d).inctb, 42);
        orders::TableState table = orders::findTable(*d, 1);
        QCOMPARE(table.busy, 1);
        QCOMPARE(table.usernum, 42);
        QCOMPARE(table.oficiant, QStringLiteral("ნიკა"));
        // 10 in stock less the 2.5 ordered.
        QCOMPARE(stockOf(*d, 1), 7.5);

        // The second dish goes to the same order with the waiter stored with the table.
        const desk::Added second = desk::addDish(*d, 1, 3, 3, QStringLiteral("მარიამი"));
        QCOMPARE(second.usernum, 42);
        QVERIFY(!second.newOrder);
        QCOMPARE(settings::read(*d).inctb, 42);

        // The lines come in the order they were added, so lines[0] is the first dish.
        const std::vector<orders::OrderLine> lines = orders::orderLines(*d, 42);
        QCOMPARE(lines.size(), std::size_t(2));
        const orders::OrderLine& l = lines[0];
        QCOMPARE(l.tableNum, 1);
        QCOMPARE(l.kerdziN, 1);
        QCOMPARE(l.kerdziDas, QStringLiteral("მწვადი"));
        // The line carries the dish's two prices, asagebi 8 as afasi and gasayidi 15 as gfasi.
        QCOMPARE(l.afasi, 8.0);
        QCOMPARE(l.gfasi, 15.0);
        QCOMPARE(l.raodenoba, 2.5);
        QCOMPARE(l.officiant, QStringLiteral("ნიკა"));
        // tarigi holds just the day, at midnight, while starttime below holds the moment of
        // ordering.
        QCOMPARE(l.tarigi, QDateTime(QDate::currentDate(), QTime(0, 0)));
        QVERIFY(l.starttime >= before && l.starttime <= QDateTime::currentDateTime());
        QVERIFY(!l.endtime.isValid());
        QCOMPARE(lines[1].officiant, QStringLiteral("ნიკა"));
        // The service charge stays empty until the bill sets it.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                "WHERE momsaxureoba IS NULL")),
                 2);
    }

    // The kitchen mark goes into both povari and STATUSI: one or two cooks route the dish.
    void kitchenMark_data() {
        QTest::addColumn<int>("dish");
        QTest::addColumn<int>("mark");
        QTest::newRow("one cook") << 1 << 1;
        QTest::newRow("two cooks") << 2 << 1;
        QTest::newRow("no cook") << 3 << 0;
    }
    // Table 2 is free and the counter is at 41, so the single line is found under order 42. Two
    // cooks still give the mark 1, not a count of cooks.
    void kitchenMark() {
        QFETCH(int, dish);
        QFETCH(int, mark);
        desk::addDish(*d, 2, dish, 1, QStringLiteral("ნიკა"));
        const orders::OrderLine line = orders::orderLines(*d, 42).front();
        QCOMPARE(line.povari, mark);
        QCOMPARE(line.statusi, mark);
    }

    // Dish 2 has 1 in stock, and ordering 3 is not refused: 1 - 3 = -2. The table's row is deleted
    // first, so addDish() has to insert one and not just update it.
    void stockMayGoNegativeAndMissingRowIsMade() {
        test::exec(*d, QStringLiteral("DELETE FROM busytable WHERE TableNum = 3"));
        desk::addDish(*d, 3, 2, 3, QStringLiteral("ნიკა"));
        QCOMPARE(stockOf(*d, 2), -2.0);
        const orders::TableState table = orders::findTable(*d, 3);
        QCOMPARE(table.busy, 1);
        QCOMPARE(table.usernum, 42);
        QCOMPARE(table.oficiant, QStringLiteral("ნიკა"));
    }

    // An error must leave no trace: the counter does not lose a number and the table stays free.
    void unknownDishWritesNothing() {
        QCOMPARE(test::errorOf([&] { desk::addDish(*d, 1, 999, 1, QStringLiteral("ნიკა")); }),
                 QStringLiteral("კერძი აღარ არსებობს."));
        QCOMPARE(settings::read(*d).inctb, 41);
        QCOMPARE(orders::findTable(*d, 1).busy, 0);
    }

    // Two lines are deleted one after the other. deleteLine() returns whether the table became
    // free, so it is false while another line of the order remains and true for the last.
    void deleteLines() {
        desk::addDish(*d, 4, 1, 2, QStringLiteral("ნიკა"));
        desk::addDish(*d, 4, 3, 1, QStringLiteral("ნიკა"));
        const std::vector<orders::OrderLine> lines = orders::orderLines(*d, 42);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        // Not the last line: the table stays busy.
        QVERIFY(!desk::deleteLine(*d, lines[1].id, 4));
        QCOMPARE(orders::findTable(*d, 4).busy, 1);

        // The last line: logged, back in stock, gone, and the table free with its number kept.
        QCOMPARE(stockOf(*d, 1), 8.0);
        // Deleting the line puts its 2 back into stock, from 8 to 10.
        QVERIFY(desk::deleteLine(*d, lines[0].id, 4));
        QCOMPARE(stockOf(*d, 1), 10.0);
        QVERIFY(orders::orderLines(*d, 42).empty());
        const orders::TableState table = orders::findTable(*d, 4);
        QCOMPARE(table.busy, 0);
        // The freed table still carries number 42, so only busy tells whether an order is open. An
        // addDish() that trusted the number would reopen the old order instead of starting 43, as
        // checked at the end.
        QCOMPARE(table.usernum, 42);
        QCOMPARE(table.oficiant, QStringLiteral("ნიკა"));
        QCOMPARE(orders::orderSum(*d, 42), 0.0);

        const std::vector<LogRow> log = changeLog(*d);
        // Both deletions are logged, so the row of the last line is log[1].
        QCOMPARE(log.size(), std::size_t(2));
        const LogRow& row = log[1];
        QCOMPARE(row.kerid, 1);
        QCOMPARE(row.das, QStringLiteral("მწვადი"));
        QCOMPARE(row.raodenoba, 2.0);
        QCOMPARE(row.magida, 4);
        QCOMPARE(row.shekvetisn, 42);
        QCOMPARE(row.raqna, desk::deleted);
        QVERIFY(row.tarigi >= before && row.tarigi <= QDateTime::currentDateTime());

        // Adding to the freed table starts a new order.
        QCOMPARE(desk::addDish(*d, 4, 1, 1, QStringLiteral("ნიკა")).usernum, 43);
    }

    // The logged quantity is the size of the change without a sign; the operation text carries the
    // direction. The stock moves by the same difference, so it ends at 10 less the new quantity.
    void changeQuantity_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("logged");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("stockAfter"); // the stock was 10 before the line
        QTest::newRow("2 to 3") << 2.0 << 3.0 << 1.0 << desk::increased << 7.0;
        QTest::newRow("3 to 2.5") << 3.0 << 2.5 << 0.5 << desk::decreased << 7.5;
        // An unchanged quantity still writes a log row, of 0, and counts as a decrease because
        // only a larger value is an increase.
        QTest::newRow("equal") << 2.0 << 2.0 << 0.0 << desk::decreased << 8.0;
        // Zero returns everything to stock but keeps the line, unlike deleteLine().
        QTest::newRow("to 0") << 2.0 << 0.0 << 2.0 << desk::decreased << 10.0;
        // 1.00004 rounds to 1.0000 at four decimals, and the comparison works on the rounded
        // value: the row says decreased by 0, and the stock stays at 9.
        QTest::newRow("four decimals") << 1.0 << 1.00004 << 0.0 << desk::decreased << 9.0;
    }
    void changeQuantity() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, logged);
        QFETCH(QString, operation);
        QFETCH(double, stockAfter);
        desk::addDish(*d, 5, 1, from, QStringLiteral("ნიკა"));
        const int line = orders::orderLines(*d, 42).front().id;
        desk::changeQuantity(*d, line, to, 5);
        // The stored quantity is the rounded one, so the expected value goes through the same
        // rounding.
        QCOMPARE(orders::orderLines(*d, 42).front().raodenoba, numbers::cur(to));
        QCOMPARE(stockOf(*d, 1), stockAfter);
        const LogRow row = changeLog(*d).back();
        QCOMPARE(row.raodenoba, logged);
        QCOMPARE(row.raqna, operation);
        QCOMPARE(row.magida, 5);
    }

    // With the dish gone there is no stock to correct, yet the line must still change from 2 to 1
    // and the change be logged.
    void changeQuantityOfAVanishedDish() {
        desk::addDish(*d, 5, 3, 2, QStringLiteral("ნიკა"));
        test::exec(*d, QStringLiteral("DELETE FROM kerdzebi WHERE ID = 3"));
        desk::changeQuantity(*d, orders::orderLines(*d, 42).front().id, 1, 5);
        QCOMPARE(orders::orderLines(*d, 42).front().raodenoba, 1.0);
        QCOMPARE(changeLog(*d).size(), std::size_t(1));
    }

    // A line that no longer exists is an error, and the log stays empty: no record of a change
    // that did not happen.
    void changeQuantityOfAVanishedLine() {
        QCOMPARE(test::errorOf([&] { desk::changeQuantity(*d, 999, 1, 5); }),
                 QStringLiteral("შეკვეთის ჩანაწერი აღარ არსებობს."));
        QVERIFY(changeLog(*d).empty());
    }

    // Two stations delete the same line at once: the second waits for the first and then
    // finds the line gone, so it is logged and put back in stock once.
    void lineDeletedByTwoStations() {
        desk::addDish(*d, 5, 1, 2, QStringLiteral("ნიკა"));
        desk::addDish(*d, 5, 3, 1, QStringLiteral("ნიკა"));
        const int line = orders::orderLines(*d, 42).front().id;
        // Stays without a value until deleteLine() returns in the second thread, so it also shows
        // whether that station is still waiting.
        std::optional<bool> secondFreed;
        QString secondError;
        {
            // The first station is played by hand: it takes the locks of the table and of the
            // line, in that order, and holds them until commit().
            db::Transaction first(*d);
            QVERIFY(orders::lockTable(first, 5));
            QVERIFY(orders::lockLine(first, line));
            // The second station needs a connection of its own, since a lock does not block the
            // transaction that holds it.
            std::thread second([&] {
                try {
                    db::Db other = scratch->open();
                    secondFreed = desk::deleteLine(other, line, 5);
                } catch (const Error& e) {
                    secondError = e.message();
                }
            });
            // The second station is now waiting for the lock (or has not begun yet).
            QTest::qWait(300);
            QVERIFY(!secondFreed.has_value());
            // A plain DELETE inside the first transaction, with no log row and no stock
            // correction. Whatever appears in either afterwards could only come from the second
            // station.
            test::exec(*d, QStringLiteral("DELETE FROM Shekvetebi WHERE ID = %1").arg(line));
            // The commit releases the locks and lets the second station go on; it must come before
            // join(), which would otherwise wait for a thread that is itself waiting.
            first.commit();
            second.join();
        }
        QCOMPARE(secondError, QString());
        // False and not an error: the line was already gone, and the line of dish 3 keeps the
        // table busy.
        QCOMPARE(secondFreed, std::optional<bool>(false));
        QVERIFY(changeLog(*d).empty());
        // 10 - 2 = 8. A second station that had put the line back would have made it 10.
        QCOMPARE(stockOf(*d, 1), 8.0);
        QCOMPARE(orders::findTable(*d, 5).busy, 1);
    }

    // The devices' service may store any Busy: anything but 0 is an open order.
    void anyBusyValueIsOccupied() {
        desk::addDish(*d, 6, 1, 1, QStringLiteral("ნიკა"));
        // Table 6 keeps its order under a Busy of 2, and table 7 becomes occupied with -1 though
        // it has no order. The next dish must join order 42, and the move to 7 must be refused.
        test::exec(*d, QStringLiteral("UPDATE busytable SET Busy = 2 WHERE TableNum = 6"));
        test::exec(*d, QStringLiteral("UPDATE busytable SET Busy = -1 WHERE TableNum = 7"));
        const desk::Added added = desk::addDish(*d, 6, 3, 1, QStringLiteral("მარიამი"));
        QCOMPARE(added.usernum, 42);
        QVERIFY(!added.newOrder);
        QCOMPARE(orders::orderLines(*d, 42).size(), std::size_t(2));
        QCOMPARE(desk::moveOrder(*d, 6, 7, 42), desk::Move::TargetTaken);
        QCOMPARE(orders::orderLines(*d, 42).front().tableNum, 6);
        // Tables count from 1 and the vector from 0, so tables 6 and 7 are the entries 5 and 6.
        // The parentheses protect the commas from the macro.
        QCOMPARE(orders::busyTables(*d, 8),
                 (std::vector<bool>{false, false, false, false, false, true, true, false}));
    }

    void moveOrder() {
        // Three lines, to show that the move takes the whole order and not just one of them.
        for (int dish : {1, 2, 3})
            desk::addDish(*d, 6, dish, 1, QStringLiteral("ნიკა"));
        QCOMPARE(desk::moveOrder(*d, 6, 7, 42), desk::Move::Moved);
        for (const orders::OrderLine& l : orders::orderLines(*d, 42))
            QCOMPARE(l.tableNum, 7);
        const orders::TableState old = orders::findTable(*d, 6);
        QCOMPARE(old.busy, 0);
        // A move resets the number of the old table to 0, whereas deleting the last line keeps it.
        // The waiter's name stays on both tables.
        QCOMPARE(old.usernum, 0);
        QCOMPARE(old.oficiant, QStringLiteral("ნიკა"));
        const orders::TableState moved = orders::findTable(*d, 7);
        QCOMPARE(moved.busy, 1);
        QCOMPARE(moved.usernum, 42);
        QCOMPARE(moved.oficiant, QStringLiteral("ნიკა"));
        // Moving an order writes nothing to the change log.
        QVERIFY(changeLog(*d).empty());
    }

    // Another station took the target table after the dialog listed it: nothing moves.
    void moveToATableTakenMeanwhile() {
        desk::addDish(*d, 6, 1, 1, QStringLiteral("ნიკა"));
        // The second order gets 43. After the refused move each table must still hold its own
        // number, so the orders are neither merged nor swapped.
        desk::addDish(*d, 8, 3, 1, QStringLiteral("მარიამი"));
        QCOMPARE(desk::moveOrder(*d, 6, 8, 42), desk::Move::TargetTaken);
        QCOMPARE(orders::orderLines(*d, 42).front().tableNum, 6);
        QCOMPARE(orders::findTable(*d, 6).usernum, 42);
        QCOMPARE(orders::findTable(*d, 8).usernum, 43);
    }

    void prepaidAmount() {
        // The seed sets no prepaid amount, and such a table reports that it has none, which is not
        // the same as an amount of 0.
        QVERIFY(!desk::prepaid(*d, 2).hasAmount);
        QVERIFY(desk::setPrepaid(*d, 2, 12.5));
        desk::Prepaid p = desk::prepaid(*d, 2);
        QVERIFY(p.singleRow && p.hasAmount);
        QCOMPARE(p.amount, 12.5);
        // A table with two rows takes no amount.
        test::exec(
            *d, QStringLiteral("INSERT INTO busytable (Busy, TableNum, USERNUM) VALUES (0, 2, 0)"));
        // With two rows for table 2 it is unclear which one the amount belongs to, so setPrepaid()
        // returns false. The maximum below is still 12.5, so 20 was written to neither row.
        QVERIFY(!desk::setPrepaid(*d, 2, 20));
        QVERIFY(!desk::prepaid(*d, 2).singleRow);
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT MAX(GadaxdiliTanxa) FROM busytable")),
                 12.5);
    }

    void tableRowsAndStates() {
        test::exec(*d, QStringLiteral("DELETE FROM busytable"));
        // Covers the odd states at once: table 1 has no row, table 2 is plainly busy, table 3 has
        // one busy and one free row, and table 4 has a Busy of 2.
        test::exec(
            *d, QStringLiteral("INSERT INTO busytable (Busy, TableNum, USERNUM) VALUES (1, 2, 9), "
                               "(1, 3, 5), (0, 3, 6), (2, 4, 7)"));
        // Only table 1 lacks a row, so the four rows become five. The doubled table 3 is left as
        // it is, and table 2 keeps its number 9.
        orders::ensureTableRows(*d, 4);
        const std::vector<orders::TableState> rows = orders::allTables(*d);
        QCOMPARE(rows.size(), std::size_t(5));
        const orders::TableState one = orders::findTable(*d, 1);
        QCOMPARE(one.busy, 0);
        QCOMPARE(one.usernum, 0);
        QCOMPARE(orders::findTable(*d, 2).usernum, 9);
        // Busy only with exactly one row whose Busy is not 0.
        QCOMPARE(orders::busyTables(*d, 4), (std::vector<bool>{false, true, false, true}));
        // A count of 0 is valid: no rows are added and the list of states is empty.
        orders::ensureTableRows(*d, 0);
        QCOMPARE(orders::busyTables(*d, 0), std::vector<bool>());
        // The map's single read: the count of the settings and the same states; a table
        // without a row is free. Past the count only occupied tables are on the floor (table
        // 3 shown free for its two rows). The lists offer the tables within the count alone,
        // the change-table dialog those of them with a free row.
        using Past = orders::Floor::Past;
        // One value of the Tables setting as SQL text, followed by what floor(), tableNumbers()
        // and freeTables() must return for it.
        struct Case {
            QString tables;
            std::vector<bool> busy;
            std::vector<Past> past;
            QStringList numbers;
            std::vector<int> free;
        };
        // With 5, table 5 has no row: it counts as free on the floor but is not offered in the
        // lists, while table 3 is offered for its free row. With 2, tables 3 and 4 move to the
        // past list, 4 as busy. NULL acts like 0, and the free table 1 then disappears altogether.
        const Case cases[] = {
            {QStringLiteral("5"),
             {false, true, false, true, false},
             {},
             {"1", "2", "3", "4"},
             {1, 3}},
            {QStringLiteral("2"), {false, true}, {{3, false}, {4, true}}, {"1", "2"}, {1}},
            {QStringLiteral("0"), {}, {{2, true}, {3, false}, {4, true}}, {}, {}},
            {QStringLiteral("NULL"), {}, {{2, true}, {3, false}, {4, true}}, {}, {}},
        };
        for (const Case& c : cases) {
            // The value is appended as SQL text, so that NULL arrives as the keyword.
            test::exec(*d, QStringLiteral("UPDATE Parametres SET Tables = ") + c.tables);
            const orders::Floor floor = orders::floor(*d);
            QCOMPARE(floor.tables, int(c.busy.size()));
            QCOMPARE(floor.busy, c.busy);
            QCOMPARE(floor.past, c.past);
            QCOMPARE(orders::tableNumbers(*d), c.numbers);
            QCOMPARE(orders::freeTables(*d), c.free);
        }
        // Without a settings row nothing is shown past the count either, unlike a count of 0,
        // which still lists the occupied tables 2, 3 and 4.
        test::exec(*d, QStringLiteral("DELETE FROM Parametres"));
        QCOMPARE(orders::floor(*d).past, std::vector<Past>());
        QCOMPARE(orders::tableNumbers(*d), QStringList());
    }
};

VELMORA_DB_TEST_MAIN(DeskTest)
#include "tst_desk.moc"
