// The back office's writes on the engine under test: the settings, the order-number counter
// and its reset while tables are open, waiters, the catalogue's names and the data reset.
#include "datareset.h"
#include "db/transaction.h"
#include "desk.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"
#include "stock.h"
#include "waiters.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// Takes one order number in a transaction of its own, so each call sees the counter the one before
// it left.
int allocate(db::Db& d) {
    return db::transact(d, [](db::Transaction& tx) { return orders::allocateOrderNumber(tx); });
}

// Three items with stock, two receipts, three order lines, a debt and a change-log row.
void seedBooks(db::Db& d) {
    // The receipts and order lines below refer to these dishes as 1, 2 and 3, which holds only in
    // a fresh database where the ids start at 1. One stock is negative on purpose of the sum in
    // books().
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi, raodenoba) "
                                 "VALUES ('მწვადი', 15, 'ცხელი', 10), ('ლუდი', 5, 'სასმელი', 7), "
                                 "('ფხალი', 9, 'სალათი', -2)"));
    test::exec(d, QStringLiteral("INSERT INTO migeba (ID_DAS, Dasaxeleba, raodenoba) "
                                 "VALUES (1, 'მწვადი', 10), (2, 'ლუდი', 7)"));
    test::exec(d, QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Raodenoba, STATUSI, USERNUM) "
                                 "VALUES (1, 1, 100, 1), (2, 2, 0, 2), (3, 1, 1, 2)"));
    test::exec(d, QStringLiteral("INSERT INTO nisiebi (FN, nisia) VALUES ('ნიკა', 20)"));
    test::exec(d, QStringLiteral("INSERT INTO DELS (KERid, RAODENOBA) VALUES (1, 1)"));
}

// A summary of the five seeded tables. Two summaries are compared as a whole, which shows what a
// reset emptied and what it left alone.
struct Books {
    double stock;
    int receipts;
    int lines;
    int debts;
    int log;
    bool operator==(const Books&) const = default;
};

// The stock is summed without signs: 10, 7 and -2 give 19. The sum is 0 only when every dish
// stands at 0, whereas in a plain sum a positive and a negative stock could cancel out.
Books books(db::Db& d) {
    return {test::scalar(d, QStringLiteral("SELECT SUM(ABS(raodenoba)) FROM kerdzebi")),
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM migeba")),
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")),
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM nisiebi")),
            test::count(d, QStringLiteral("SELECT COUNT(*) FROM DELS"))};
}

} // namespace

// Lets a Books value be a column of a data-driven test. It must stand outside the unnamed
// namespace and before the first use with QFETCH.
Q_DECLARE_METATYPE(Books)

class BackOfficeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each refused row has one bad field and a good value in the other, so the message can come
    // only from the field under test.
    void saveSettings_data() {
        QTest::addColumn<QString>("tables");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("refusal"); // empty: stored
        QTest::newRow("usual") << "12"
                               << "10"
                               << "";
        QTest::newRow("one table, decimal comma") << "1"
                                                  << "12,5"
                                                  << "";
        // 999 is the highest count tried that is accepted, and 1000 below is refused. A percentage
        // of 0 is valid, while 0 tables are not.
        QTest::newRow("999 tables, blanks around") << " 999 "
                                                   << "0"
                                                   << "";
        QTest::newRow("no tables") << "0"
                                   << "10" << settings::tablesRefused;
        QTest::newRow("1000 tables") << "1000"
                                     << "10" << settings::tablesRefused;
        QTest::newRow("not a number") << "x"
                                      << "10" << settings::tablesRefused;
        QTest::newRow("negative") << "-3"
                                  << "10" << settings::tablesRefused;
        QTest::newRow("fraction") << "2.5"
                                  << "10" << settings::tablesRefused;
        // Too large for a 32-bit int, so it must be refused as a failed conversion and not stored
        // as some wrapped number.
        QTest::newRow("huge") << "99999999999"
                              << "10" << settings::tablesRefused;
        QTest::newRow("empty tables") << ""
                                      << "10" << settings::tablesRefused;
        QTest::newRow("percent no number") << "5"
                                           << "x" << settings::percentRefused;
        QTest::newRow("percent negative") << "5"
                                          << "-1" << settings::percentRefused;
        QTest::newRow("percent empty") << "5"
                                       << "" << settings::percentRefused;
    }
    void saveSettings() {
        QFETCH(QString, tables);
        QFETCH(QString, percent);
        QFETCH(QString, refusal);
        // Each data row gets a database of its own, so no row sees what another one stored.
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // No row of the data uses 8 tables or 3 percent, so finding these values afterwards proves
        // that nothing was written.
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 8, momsaxureoba = 3"));
        QCOMPARE(test::errorOf([&] { settings::save(d, tables, percent); }),
                 refusal.isEmpty() ? QString() : refusal);
        const settings::Settings s = settings::read(d);
        // An accepted save stores the cleaned values: " 999 " as 999 and "12,5" as 12.5.
        if (refusal.isEmpty()) {
            QCOMPARE(s.tables, tables.trimmed().toInt());
            QCOMPARE(s.momsaxureoba, QString(percent).replace(u',', u'.').toDouble());
        } else {
            // Both fields are checked, since a refusal of one must not let the other through.
            QCOMPARE(s.tables, 8);
            QCOMPARE(s.momsaxureoba, 3.0);
        }
    }

    // Saving a lower number of tables removes the free rows past it (a Busy left empty is
    // free); an occupied table past it (any Busy but 0) keeps its row and is named. A refused
    // save removes nothing.
    void savingRemovesFreeTablesPastTheCount_data() {
        // `rows` are the tables that remain after the save and `kept` the occupied ones past the
        // new count, which the save returns.
        QTest::addColumn<QString>("tables");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("kept");
        // The start is tables 1 to 9 and 20, with 3 and 7 occupied. Past 5 the free tables 6, 8, 9
        // and 20 go, and 7 stays and is named.
        QTest::newRow("down to 5") << "5" << QList<int>{1, 2, 3, 4, 5, 7} << QList<int>{7};
        // Now table 3 lies past the count as well, so both occupied tables are kept and named, in
        // the order of their numbers.
        QTest::newRow("down to 2") << "2" << QList<int>{1, 2, 3, 7} << QList<int>{3, 7};
        QTest::newRow("the same 9") << "9" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << QList<int>{};
        // Saving a higher count adds no rows for 10 to 12, but still removes table 20, which lies
        // past 12.
        QTest::newRow("up to 12") << "12" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << QList<int>{};
        // The save throws before it removes anything, so even the free table 20 is still there.
        QTest::newRow("refused") << "0" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 20}
                                 << QList<int>{};
    }
    void savingRemovesFreeTablesPastTheCount() {
        QFETCH(QString, tables);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, kept);
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 9"));
        orders::ensureTableRows(d, 9);
        // Tables 3 and 7 get different values other than 0, and both count as occupied; the empty
        // Busy of table 6 counts as free.
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = 1 WHERE TableNum = 3"));
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = 2 WHERE TableNum = 7"));
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = NULL WHERE TableNum = 6"));
        // A free row left past the count by an earlier one.
        test::exec(d, QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM) "
                                     "VALUES (20, 0, 0)"));
        // Stays empty when the save throws, which is what the refused row expects in `kept`.
        std::vector<int> named;
        const QString refusal = test::errorOf([&] { named = settings::save(d, tables, "10"); });
        // errorOf gives a null string when nothing was thrown, so this demands an error for "0"
        // and for no other row.
        QCOMPARE(refusal.isNull(), tables != QStringLiteral("0"));
        QCOMPARE(QList<int>(named.begin(), named.end()), kept);
        QList<int> left;
        for (const orders::TableState& t : orders::allTables(d))
            left << t.tableNum;
        // Compares position by position, so it also relies on allTables returning the rows by
        // rising table number.
        QCOMPARE(left, rows);
    }

    // A station occupies a table past the new count while the save runs: the save waits for
    // it and keeps the row, since the removal asks for a free row in its own statement.
    void savingWhileATablePastTheCountIsOccupied() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 8"));
        orders::ensureTableRows(d, 8);
        std::vector<int> named;
        QString error;
        {
            db::Db other = scratch.open();
            // Stays open while the other thread saves, so that the change to table 6 is still
            // uncommitted when the save meets it.
            db::Transaction occupy(other);
            const std::optional<orders::TableState> row = orders::lockTable(occupy, 6);
            // QVERIFY returns from the function when it fails. It stands before the thread is
            // started, since leaving with a thread not yet joined would terminate the program.
            QVERIFY(row);
            orders::setTableState(occupy, row->id, 1, 77, QStringLiteral("ნიკა"));
            // Works on its own connection, as a waiting save on the occupying one would not be a
            // second station. Error is caught inside, because an exception that leaves a thread
            // ends the program; the text is checked after the join.
            std::thread station([&] {
                try {
                    db::Db desk = scratch.open();
                    named = settings::save(desk, QStringLiteral("4"), QStringLiteral("10"));
                } catch (const Error& e) {
                    error = e.message();
                }
            });
            // The save is now waiting for the occupying station (or has not begun yet).
            QTest::qWait(300);
            // Lets the waiting save go on. `named` and `error` are written by the thread, so they
            // may be read only after the join.
            occupy.commit();
            station.join();
        }
        QCOMPARE(error, QString());
        // The save took its count of 4 but found table 6 occupied, so it names it, and the order
        // number 77 must still be on the row.
        QCOMPARE(named, std::vector<int>{6});
        QCOMPARE(orders::findTable(d, 6).usernum, 77);
        // Tables 1 to 4 and the occupied 6 are left; the free 5, 7 and 8 are gone.
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable")), 5);
    }

    // After a reset on an empty floor the next order gets 1 again, whatever lines of earlier
    // orders remain.
    void resetOnAnEmptyFloor() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // Without the reset the next number would be 42, so getting 1 below shows that the counter
        // really went back.
        test::exec(d, QStringLiteral("UPDATE Parametres SET inctb = 41"));
        // Table 2 still carries the number 1 but is free, and so does not reserve it; neither does
        // the order line added next.
        test::exec(d, QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM) "
                                     "VALUES (1, 0, -1), (2, 0, 1)"));
        test::exec(d, QStringLiteral("INSERT INTO Shekvetebi (USERNUM, STATUSI) VALUES (1, 100)"));
        settings::resetOrderCounter(d);
        QCOMPARE(settings::read(d).inctb, 0);
        // The second call shows that counting goes on normally from there.
        QCOMPARE(allocate(d), 1);
        QCOMPARE(allocate(d), 2);
    }

    // A reset while tables are open: new orders pass over the numbers the open tables hold,
    // and no two tables share an order afterwards.
    void resetDuringOpenOrders() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 9"));
        orders::ensureTableRows(d, 9);
        test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi) "
                                     "VALUES ('ლუდი', 5, 'სასმელი')"));
        // The first dish on a free table opens an order, so tables 1, 2, 3 and 5 get the numbers 1
        // to 4.
        for (int table : {1, 2, 3, 5})
            desk::addDish(d, table, 1, 1, QStringLiteral("ნიკა"));
        // Table 3 moves to 4: its number stays in use on another row.
        desk::moveOrder(d, 3, 4, orders::findTable(d, 3).usernum);
        // The counter is back at 0 while 1 to 4 are in use, 3 of them now on table 4. The four
        // tables opened next must therefore get 5 to 8.
        settings::resetOrderCounter(d);
        for (int table : {6, 7, 8, 9})
            desk::addDish(d, table, 1, 1, QStringLiteral("ნიკა"));

        // Gathers the numbers of the occupied tables only, since a free row may carry an old one.
        QList<int> held;
        for (const orders::TableState& t : orders::allTables(d))
            if (orders::occupied(t.busy))
                held << t.usernum;
        // Eight tables are open: 1, 2, 4 and 5 from before the reset and 6 to 9 from after it.
        // Table 3 is free after the move.
        QCOMPARE(held.size(), 8);
        // A set drops repeats, so the same size as the list means that no number is held twice.
        QCOMPARE(QSet<int>(held.begin(), held.end()).size(), 8);
        QCOMPARE(orders::findTable(d, 6).usernum, 5);
        QCOMPARE(orders::findTable(d, 9).usernum, 8);
        // The counter ends at the last number given out and not at 4, the count of orders since
        // the reset.
        QCOMPARE(settings::read(d).inctb, 8);
        // Each order shows its own line only.
        QCOMPARE(orders::orderLines(d, 5).size(), std::size_t(1));
    }

    // Follows two waiters through adding, changing and refused changes. Inside this slot
    // `waiters::` still means the namespace, because the lookup of a name before `::` passes over
    // functions.
    void waiters() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        // Of the two waiters with the same name this id is the first, so the update below can be
        // checked at all[0].
        const int id = waiters::add(d, QStringLiteral("ნიკა ბერიძე"));
        waiters::add(d, QStringLiteral("ნიკა ბერიძე")); // repeats are allowed
        std::vector<waiters::Waiter> all = waiters::all(d);
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].oficianti, QStringLiteral("ნიკა ბერიძე"));
        // add takes only a name; a new waiter starts as active.
        QCOMPARE(all[0].mdgomareoba, waiters::active);

        waiters::update(d, {id, QStringLiteral("ნინო"), waiters::passive});
        all = waiters::all(d);
        QCOMPARE(all[0].oficianti, QStringLiteral("ნინო"));
        QCOMPARE(all[0].mdgomareoba, waiters::passive);

        // The refused inputs are a name of blanks only, a name of 51 characters and a state other
        // than the known ones.
        QVERIFY(!test::errorOf([&] { waiters::add(d, QStringLiteral("  ")); }).isNull());
        QVERIFY(!test::errorOf([&] { waiters::add(d, QString(51, u'ა')); }).isNull());
        QVERIFY(!test::errorOf([&] {
                     waiters::update(d, {id, QStringLiteral("ნინო"), QStringLiteral("x")});
                 }).isNull());
        // The refusals must have left nothing behind: no third waiter, and the first one still
        // passive.
        QCOMPARE(waiters::all(d).size(), std::size_t(2));
        QCOMPARE(waiters::all(d)[0].mdgomareoba, waiters::passive);
    }

    // The test starts with two dishes, 'მწვადი' and 'beer'. These rows try names against them and
    // then leave out one field at a time.
    void dishNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("refusal"); // empty: added
        QTest::newRow("new") << "ხაჭაპური"
                             << "ცხობა"
                             << "12.5"
                             << "";
        QTest::newRow("repeated") << "მწვადი"
                                  << "ცხელი"
                                  << "3" << stock::nameTaken;
        // The stored name is in lower case, so names that differ only in case count as the same.
        QTest::newRow("repeated in other case") << "BEER"
                                                << "x"
                                                << "3" << stock::nameTaken;
        // Whole names are compared: neither the beginning of a stored name nor, in the next row, a
        // longer one that starts with it is a repeat.
        QTest::newRow("prefix of a name") << "მწვ"
                                          << "ცხელი"
                                          << "3"
                                          << "";
        QTest::newRow("longer than a name") << "მწვადი ღორის"
                                            << "ცხელი"
                                            << "3"
                                            << "";
        // As a LIKE pattern this would match 'მწვადი' and be refused; it has to be taken as plain
        // text.
        QTest::newRow("pattern characters") << "მწვ%"
                                            << "ცხელი"
                                            << "3"
                                            << "";
        QTest::newRow("no name") << ""
                                 << "ცხელი"
                                 << "3" << stock::checkAllFields;
        // A type of blanks counts as empty, just like the missing name above.
        QTest::newRow("no type") << "ჩაი"
                                 << " "
                                 << "3" << stock::checkAllFields;
        QTest::newRow("no price") << "ჩაი"
                                  << "ცხელი"
                                  << "" << stock::checkAllFields;
        // This message quotes what was typed, so it is spelled out here instead of coming from a
        // constant.
        QTest::newRow("price no number") << "ჩაი"
                                         << "ცხელი"
                                         << "1.2.3"
                                         << "'1.2.3' არ არის რიცხვი.";
    }
    void dishNames() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, price);
        QFETCH(QString, refusal);
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi) "
                                     "VALUES ('მწვადი', 15, 'ცხელი'), ('beer', 5, 'სასმელი')"));
        QCOMPARE(test::errorOf([&] { stock::addDish(d, name, type, price); }),
                 refusal.isEmpty() ? QString() : refusal);
        // "%" for both filters lists every dish: three after an accepted name, and still the two
        // of the start after a refusal.
        QCOMPARE(int(stock::filter(d, QStringLiteral("%"), QStringLiteral("%")).size()),
                 refusal.isEmpty() ? 3 : 2);
        if (refusal.isEmpty()) {
            // Takes the last dish of the list as the new one; the name check that follows would
            // fail if the order were another.
            const stock::Dish added =
                stock::filter(d, QStringLiteral("%"), QStringLiteral("%")).back();
            QCOMPARE(added.dasaxeleba, name);
            // addDish is given no supplier, and the dish then carries the text for having none.
            QCOMPARE(added.momwodebeli, stock::withoutSupplier);
            QCOMPARE(added.gasayidi, QString(price).replace(u',', u'.').toDouble());
            // The first row uses a type that no dish had before, so adding the dish must make it
            // known as well.
            QVERIFY(stock::types(d).contains(type));
        }
    }

    // Stations adding the same names at the same time: each name is stored once.
    void concurrentDishNames() {
        ScratchDatabase scratch;
        // Only creates the tables; the connection is dropped at once, and each thread opens its
        // own.
        scratch.openWithSchema();
        // Atomic because four threads count on them at the same time.
        std::atomic<int> added = 0;
        std::atomic<int> refused = 0;
        std::vector<std::thread> stations;
        // Four stations try the same 15 names, which makes 60 attempts: 15 must succeed and the
        // other 45 be refused.
        for (int t = 0; t < 4; ++t)
            stations.emplace_back([&] {
                db::Db d = db::Db::open(scratch.settings());
                for (int n = 0; n < 15; ++n) {
                    // Only a refusal is an expected outcome. Another exception, such as a database
                    // error from the stations blocking each other, would leave the thread and end
                    // the whole test run.
                    try {
                        stock::addDish(d, QStringLiteral("კერძი %1").arg(n), QStringLiteral("ა"),
                                       QStringLiteral("1"));
                        ++added;
                    } catch (const stock::Refused&) {
                        ++refused;
                    }
                }
            });
        for (std::thread& s : stations)
            s.join();
        QCOMPARE(added.load(), 15);
        QCOMPARE(refused.load(), 45);
        db::Db d = scratch.open();
        // Together with the 15 successes, 15 different names mean that none was stored twice.
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(DISTINCT Dasaxeleba) FROM kerdzebi")),
                 15);
    }

    void dishEdits() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi, raodenoba, "
                                     "asagebi, momwodebeli) VALUES ('მწვადი', 15, 'ცხელი', 4, 8, "
                                     "'შპს'), ('ლუდი', 5, 'სასმელი', 1, 2, 'შპს')"));
        // A copy of the stored dish, so the changes below reach the database only through
        // updateDish.
        stock::Dish dish = *stock::find(d, 1);
        dish.dasaxeleba = QStringLiteral("ლუდი");
        QCOMPARE(test::errorOf([&] { stock::updateDish(d, dish); }), stock::nameTaken);
        // Read again from the database, since `dish` itself keeps the refused name.
        QCOMPARE(stock::find(d, 1)->dasaxeleba, QStringLiteral("მწვადი"));

        // The check for repeats must leave out the dish being edited, or no dish could be saved
        // under an unchanged name.
        dish.dasaxeleba = QStringLiteral("მწვადი"); // its own name
        dish.tipi = QStringLiteral("გრილი");
        dish.gasayidi = 17.5;
        dish.prioriteti = 3;
        stock::updateDish(d, dish);
        const stock::Dish stored = *stock::find(d, 1);
        QCOMPARE(stored.tipi, QStringLiteral("გრილი"));
        QCOMPARE(stored.gasayidi, 17.5);
        QCOMPARE(stored.prioriteti, 3);
        QCOMPARE(stored.raodenoba, 4.0); // stock, cost and supplier stay
        QCOMPARE(stored.asagebi, 8.0);
        QCOMPARE(stored.momwodebeli, QStringLiteral("შპს"));
        // The new type must be listed too, just as after adding a dish.
        QVERIFY(stock::types(d).contains(QStringLiteral("გრილი")));

        dish.dasaxeleba = QStringLiteral(" ");
        QCOMPARE(test::errorOf([&] { stock::updateDish(d, dish); }), stock::checkAllFields);
    }

    // The expected Books are stock, receipts, order lines, debts and log. The last two stay at 1
    // in every row, as no box covers them.
    void dataReset_data() {
        QTest::addColumn<bool>("stockBox");
        QTest::addColumn<bool>("receiptsBox");
        QTest::addColumn<bool>("linesBox");
        QTest::addColumn<Books>("after");
        QTest::newRow("nothing") << false << false << false << Books{19, 2, 3, 1, 1};
        // Stock is set to 0 and the dishes stay; the test looks one of them up afterwards to make
        // sure.
        QTest::newRow("stock") << true << false << false << Books{0, 2, 3, 1, 1};
        QTest::newRow("receipts") << false << true << false << Books{19, 0, 3, 1, 1};
        QTest::newRow("sales") << false << false << true << Books{19, 2, 0, 1, 1};
        QTest::newRow("receipts and sales") << false << true << true << Books{19, 0, 0, 1, 1};
        QTest::newRow("all") << true << true << true << Books{0, 0, 0, 1, 1};
    }
    void dataReset() {
        QFETCH(bool, stockBox);
        QFETCH(bool, receiptsBox);
        QFETCH(bool, linesBox);
        QFETCH(Books, after);
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        seedBooks(d);
        // An open table whose order 2 has lines in Shekvetebi, so clearing the lines can be tried
        // while an order is running.
        test::exec(
            d, QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM) VALUES (1, 1, 2)"));
        datareset::run(d, {stockBox, receiptsBox, linesBox});
        QVERIFY(books(d) == after);
        // Checked for every combination of boxes: the price list and the state of the tables
        // survive even a full reset.
        QCOMPARE(stock::find(d, 1)->gasayidi, 15.0);
        QCOMPARE(orders::findTable(d, 1).busy, 1);
    }

    // The last operation fails: the first two are undone with it.
    void dataResetFailingHalfWay() {
        ScratchDatabase scratch;
        db::Db d = scratch.openWithSchema();
        seedBooks(d);
        const Books before = books(d);
        // Makes the statement on the order lines fail, while the tables for stock and receipts can
        // still be changed.
        d.execute(QStringLiteral("ALTER TABLE Shekvetebi RENAME TO Shekvetebi_gone"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, datareset::run(d, {true, true, true}));
        // Has to come before the comparison, because books() counts the rows of Shekvetebi under
        // its own name.
        d.execute(QStringLiteral("ALTER TABLE Shekvetebi_gone RENAME TO Shekvetebi"));
        // The stock must be 19 and the receipts 2 again, although the reset was asked to clear
        // both.
        QVERIFY(books(d) == before);
    }
};

VELMORA_DB_TEST_MAIN(BackOfficeTest)
#include "tst_backoffice.moc"
