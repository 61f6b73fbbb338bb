// The sales, receipts and deletion reports on the engine under test.
#include "dates.h"
#include "reports.h"
#include "scratchdb.h"

#include <QtTest>

#include <memory>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// Checks the sales, deletion and receipt reports by inserting rows with raw SQL and comparing the
// lines and totals that come back with figures worked out by hand. Each test starts from a new
// scratch database holding two dishes, fills the tables it needs through the small insert helpers,
// then queries a range of days. Dates are offsets from the current day, so the same rows fall
// inside or outside the range whenever the tests run. Row ids follow insertion order from 1, and
// several expectations rest on that, so moving an insert changes them.
QString day(int offset, const QString& time = QStringLiteral("00:00:00")) {
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

// An order line of the day `offset` days from today.
void line(db::Db& d, int usernum, int table, const QString& waiter, int dish, const QString& name,
          double quantity, double cost, double price, double percent, int status, int offset = 0) {
    // Each arg() fills the lowest marker still left, so the calls must stay in marker order. A
    // null waiter or name becomes SQL NULL, while an empty one would be stored as ''. The date is
    // stored at midnight of the chosen day.
    test::exec(d, QStringLiteral("INSERT INTO Shekvetebi (USERNUM, TableNum, OFFICIANT, Kerdzi_N, "
                                 "Kerdzi_DAS, Raodenoba, AFASI, GFASI, momsaxureoba, STATUSI, "
                                 "Tarigi) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, '%11')")
                      .arg(usernum)
                      .arg(table)
                      .arg(waiter.isNull() ? QStringLiteral("NULL") : u'\'' + waiter + u'\'')
                      .arg(dish)
                      .arg(name.isNull() ? QStringLiteral("NULL") : u'\'' + name + u'\'')
                      .arg(quantity)
                      .arg(cost)
                      .arg(price)
                      .arg(percent)
                      .arg(status)
                      .arg(day(offset)));
}

// The amount goes in before the order number because it takes marker %2; the last arg() then fills
// %3 and %4 together. The order number is written as quoted text, unlike in the order lines.
void debt(db::Db& d, const QString& whois, const QString& usernum, double amount, int offset) {
    test::exec(d, QStringLiteral("INSERT INTO nisiebi (FN, whois, nisia, USERNUM, tarigi) VALUES "
                                 "('x', '%1', %2, '%3', '%4')")
                      .arg(whois)
                      .arg(amount)
                      .arg(usernum, day(offset)));
}

// Value of whois that makes a debt count as credit in the sales totals.
const QString client = QStringLiteral("კლიენტი");
// Value of whois for a debt that the sales totals must pass over, even when its number equals that
// of an order.
const QString supplier = QStringLiteral("მომწოდებელი");

} // namespace

// Qt Test runs the private slots: init() and cleanup() surround each test and each data row, and a
// slot ending in _data supplies the rows for the test of the same name.
class TestReports : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> scratch;
    // Declared after scratch so that it is destroyed first; cleanup() keeps the same order.
    std::unique_ptr<db::Db> d;

private slots:
    // The two dishes get ids 1 and 2, which the order lines refer to by number. The stock of 40
    // for dish 2 is what salesLineValues() expects to read back.
    void init() {
        scratch = std::make_unique<ScratchDatabase>();
        d = std::make_unique<db::Db>(scratch->openWithSchema());
        test::exec(*d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                      "raodenoba) VALUES ('მწვადი', 8, 15, 'ცხელი', 7), "
                                      "('ლუდი', 2, 5, 'სასმელები', 40)"));
    }
    void cleanup() {
        d.reset();
        scratch.reset();
    }

    // Lines of today of every status, one with no waiter and no name, one of yesterday.
    void salesFilter_data() {
        // The first four columns are the texts of the filter boxes. The range runs from today plus
        // first up to today; lines and tables are the expected line count and order count.
        QTest::addColumn<QString>("usernum");
        QTest::addColumn<QString>("waiter");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("dish");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("tables");

        // All six lines of today count whatever their status, including the one whose waiter and
        // name are NULL. An empty box must therefore set no condition: a LIKE '%' would drop the
        // NULL line.
        QTest::newRow("empty boxes, today") << "" << "" << "" << "" << 0 << 6 << 2;
        QTest::newRow("waiter of spaces") << "" << "   " << "" << "" << 0 << 6 << 2;
        // The waiter's text is compared with its trailing space kept, so it finds nothing; only a
        // box of nothing but spaces counts as empty.
        QTest::newRow("waiter with a trailing space") << "" << "ნიკა " << "" << "" << 0 << 0 << 0;
        QTest::newRow("waiter") << "" << "ნიკა" << "" << "" << 0 << 3 << 1;
        QTest::newRow("table") << "" << "" << "2" << "" << 0 << 3 << 1;
        QTest::newRow("order") << "5" << "" << "" << "" << 0 << 3 << 1;
        QTest::newRow("order pattern") << "1%" << "" << "" << "" << -1 << 0 << 0;
        // The dish box takes a LIKE pattern: two beer lines of order 5 and one of order 6 match,
        // hence 3 lines and 2 orders.
        QTest::newRow("dish prefix") << "" << "" << "" << "ლუ%" << 0 << 3 << 2;
        // Orders 4 and 5 are both on table 1, yet the result is 3, so the tables total counts
        // orders and not distinct table numbers.
        QTest::newRow("yesterday and today") << "" << "" << "" << "" << -1 << 7 << 3;
    }
    void salesFilter() {
        QFETCH(QString, usernum);
        QFETCH(QString, waiter);
        QFETCH(QString, table);
        QFETCH(QString, dish);
        QFETCH(int, first);
        QFETCH(int, lines);
        QFETCH(int, tables);
        line(*d, 5, 1, QStringLiteral("ნიკა"), 1, QStringLiteral("მწვადი"), 2, 8, 15, 10, 1);
        line(*d, 5, 1, QStringLiteral("ნიკა"), 2, QStringLiteral("ლუდი"), 1, 2, 5, 10, 2);
        line(*d, 5, 1, QStringLiteral("ნიკა"), 2, QStringLiteral("ლუდი"), 3, 2, 5, 10, 100);
        line(*d, 6, 2, QStringLiteral("ანა"), 1, QStringLiteral("მწვადი"), 1, 8, 15, 0, 3);
        line(*d, 6, 2, QStringLiteral("ანა"), 2, QStringLiteral("ლუდი"), 1, 2, 5, 0, -5);
        line(*d, 6, 2, QString(), 9, QString(), 1, 0, 0, 0, 0);
        line(*d, 4, 1, QStringLiteral("ნიკა"), 1, QStringLiteral("მწვადი"), 1, 8, 15, 10, 100, -1);

        const QDate today = QDate::currentDate();
        // One filter serves both the lines and the totals, so the two reports are held to the same
        // selection.
        const auto f = reports::SalesFilter::fromBoxes(usernum, waiter, table, dish,
                                                       today.addDays(first), today);
        QCOMPARE(int(reports::salesLines(*d, f).size()), lines);
        QCOMPARE(reports::salesTotals(*d, f).tables, tables);
    }

    // Line columns: stock of the dish, cost and price with the line's own service.
    void salesLineValues() {
        // Cost is 3 * 0.1 = 0.3, and price with 10 percent service is 3 * 2.5 * 1.1 = 8.25.
        // QCOMPARE compares doubles approximately, so binary rounding of 0.1 does not matter.
        line(*d, 5, 1, QStringLiteral("ნიკა"), 2, QStringLiteral("ლუდი"), 3, 0.1, 2.5, 10, 100);
        // Dish 9 is not among the dishes; its line must still be listed, with a stock of 0.
        line(*d, 5, 1, QStringLiteral("ნიკა"), 9, QStringLiteral("გამქრალი"), 1, 1, 1, 0, 100);
        const QDate today = QDate::currentDate();
        const auto rows = reports::salesLines(
            *d, reports::SalesFilter::fromBoxes("", "", "", "", today, today));
        QCOMPARE(int(rows.size()), 2);
        QCOMPARE(rows[0].nashti, 40.0);
        QCOMPARE(rows[0].assulfasi, 0.3);
        QCOMPARE(rows[0].sulfasi, 8.25);
        QCOMPARE(rows[0].tarigi.date(), today);
        QCOMPARE(rows[1].nashti, 0.0); // the dish is gone
    }

    // Sales 118 with service and 100 without, one order on credit for 50.
    void salesTotals() {
        // This line gives 100 * 1.18 = 118. The two beer lines add 0.3 each without service, so
        // the totals are 100 + 0.6 = 100.6 and 118 + 0.6 = 118.6, and the cost is 40 + 0.6 = 40.6.
        line(*d, 7, 3, QStringLiteral("ნიკა"), 1, QStringLiteral("მწვადი"), 1, 40, 100, 18, 100);
        line(*d, 8, 4, QStringLiteral("ნიკა"), 2, QStringLiteral("ლუდი"), 3, 0.1, 0.1, 0, 100);
        line(*d, 8, 4, QStringLiteral("ნიკა"), 2, QStringLiteral("ლუდი"), 3, 0.1, 0.1, 0, 100);
        debt(*d, client, QStringLiteral("7"), 99, -10);    // an earlier order 7: not this one
        debt(*d, supplier, QStringLiteral("7"), 30, 0);    // a supplier's document 7
        debt(*d, client, QStringLiteral("7"), 50, 0);
        debt(*d, client, QStringLiteral("7"), 20, 0);      // a second row: only the first counts
        debt(*d, client, QStringLiteral("9"), 44, 0);      // no line of the range
        const QDate today = QDate::currentDate();
        const auto f = reports::SalesFilter::fromBoxes("", "", "", "", today, today);

        reports::SalesTotals t = reports::salesTotals(*d, f);
        QCOMPARE(t.sulraodenoba, 7.0);
        QCOMPARE(t.sulafasi, 40.6);
        QCOMPARE(t.sulgf, 100.6);
        QCOMPARE(t.sulgfasi, 118.6);
        QCOMPARE(t.tables, 2);
        QCOMPARE(t.consignment, 50.0);
        // Cash is the total with service less the credit, 118.6 - 50; service is the difference of
        // the two sales totals, 118.6 - 100.6.
        QCOMPARE(t.cash(), 68.6);
        QCOMPARE(t.service(), 18.0);

        // A debt taken after midnight still counts; two days later it does not.
        test::exec(*d, QStringLiteral("UPDATE nisiebi SET tarigi = '%1' WHERE nisia = 50")
                           .arg(day(1)));
        QCOMPARE(reports::salesTotals(*d, f).consignment, 50.0);
        test::exec(*d, QStringLiteral("UPDATE nisiebi SET tarigi = '%1' WHERE nisia = 50")
                           .arg(day(2)));
        // With the debt of 50 outside the allowed days, the row of 20 becomes the first that fits
        // order 7, so the credit falls to 20 and not to 0.
        QCOMPARE(reports::salesTotals(*d, f).consignment, 20.0);

        // Nothing matches: every total is 0.
        t = reports::salesTotals(
            *d, reports::SalesFilter::fromBoxes("", "", "", "", today.addDays(1), today));
        // The range starts tomorrow and ends today, so it holds no day at all.
        QCOMPARE(t.sulgfasi, 0.0);
        QCOMPARE(t.tables, 0);
        QCOMPARE(t.consignment, 0.0);
    }

    // A day among many rows of another day, one of its rows written long before the others:
    // its rows in key order, page by page, and its totals; then the whole period.
    void dayAmongManyRows() {
        const QString nika = QStringLiteral("ნიკა");
        const QString ana = QStringLiteral("ანა");
        const QString meat = QStringLiteral("მწვადი");
        const QString beer = QStringLiteral("ლუდი");
        // Called once after each order line, so a line and its deletion record get the same id and
        // one list of expected ids fits both reports.
        auto logged = [&](const QString& when) {
            test::exec(*d, QStringLiteral("INSERT INTO DELS (KERid, RAODENOBA, MAGIDA, "
                                          "SHEKVETISN, TARIGI, RAQNA, das) VALUES (1, 1, 1, 1, "
                                          "'%1', 'წაშლა', 'მწვადი')")
                               .arg(when));
        };
        line(*d, 3, 1, nika, 1, meat, 2, 8, 15, 10, 100); // 1
        logged(day(0, QStringLiteral("12:00:00")));
        for (int i = 0; i < 40; ++i) { // 2..41
            // Forty rows of order 2, thirty days back, lie between id 1 and ids 42 and 43 and must
            // not leak into today's results.
            line(*d, 2, 2, ana, 2, beer, 1, 2, 5, 0, 100, -30);
            logged(day(-30, QStringLiteral("20:00:00")));
        }
        line(*d, 1, 1, nika, 2, beer, 1, 2, 5, 0, 100); // 42
        line(*d, 5, 2, ana, 1, meat, 1, 8, 15, 0, 100); // 43
        // Id 42 is logged at 09:00, earlier than id 1 at 12:00. Sorting by time would give 42, 1,
        // 43, so the expected 1, 42, 43 proves key order.
        logged(day(0, QStringLiteral("09:00:00")));
        logged(day(0, QStringLiteral("18:00:00")));
        const QDate today = QDate::currentDate();
        // Generic, so it takes the rows of either report; both have an id field.
        auto ids = [](const auto& rows) {
            QList<int> found;
            for (const auto& r : rows)
                found << r.id;
            return found;
        };

        auto f = reports::SalesFilter::fromBoxes("", "", "", "", today, today);
        QCOMPARE(ids(reports::salesLines(*d, f)), (QList<int>{1, 42, 43}));
        // The page {1, 1} yields the second of the three matching rows alone, so paging must come
        // after the date filter.
        QCOMPARE(ids(reports::salesLines(*d, f, {1, 1})), QList<int>{42});
        QCOMPARE(ids(reports::deletions(*d, "%", "%", today, today)), (QList<int>{1, 42, 43}));
        QCOMPARE(ids(reports::deletions(*d, "%", "%", today, today, {1, 1})), QList<int>{42});
        reports::SalesTotals t = reports::salesTotals(*d, f);
        QCOMPARE(t.tables, 3);
        QCOMPARE(t.sulraodenoba, 4.0);
        // 2 * 15 + 5 + 15 = 50; only the first line carries 10 percent service, which adds 3 for
        // the total of 53.
        QCOMPARE(t.sulgf, 50.0);
        QCOMPARE(t.sulgfasi, 53.0);

        f = reports::SalesFilter::fromBoxes("", "", "", "", today.addDays(-30), today);
        QCOMPARE(ids(reports::salesLines(*d, f, {0, 2})), (QList<int>{1, 2}));
        QCOMPARE(ids(reports::deletions(*d, "%", "%", today.addDays(-30), today, {0, 2})),
                 (QList<int>{1, 2}));
        // The forty old lines add 40 * 5 = 200 to the 50 of today, and their single order makes
        // four.
        t = reports::salesTotals(*d, f);
        QCOMPARE(t.tables, 4);
        QCOMPARE(t.sulgf, 250.0);
    }

    void deletions_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("usernum");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("ids");

        // Both ends of the range are whole days: midnight and 23:59:59 of today are in, while row
        // 1, a second before midnight, and row 4, at the next midnight, are out.
        QTest::newRow("today to today") << "%" << "%" << 0 << 0 << QList<int>{2, 3, 5};
        QTest::newRow("yesterday to tomorrow") << "%" << "%" << -1 << 1 << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("table") << "3" << "%" << 0 << 0 << QList<int>{2, 5};
        QTest::newRow("order") << "%" << "10" << 0 << 0 << QList<int>{3};
        // Both conditions must hold: order 10 is on table 4, so nothing is left.
        QTest::newRow("table and order") << "3" << "10" << 0 << 0 << QList<int>{};
    }
    void deletions() {
        QFETCH(QString, table);
        QFETCH(QString, usernum);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, ids);
        // Inserted in this order, the rows get ids 1 to 5, the numbers used in the expected lists.
        const struct {
            int table, usernum;
            QString when;
        } rows[] = {{3, 9, day(-1, QStringLiteral("23:59:59"))},
                    {3, 9, day(0, QStringLiteral("00:00:00"))},
                    {4, 10, day(0, QStringLiteral("12:30:00"))},
                    {3, 9, day(1, QStringLiteral("00:00:00"))},
                    {3, 11, day(0, QStringLiteral("23:59:59"))}};
        for (const auto& r : rows)
            test::exec(*d, QStringLiteral("INSERT INTO DELS (KERid, RAODENOBA, MAGIDA, SHEKVETISN, "
                                          "TARIGI, RAQNA, das) VALUES (1, 2, %1, %2, '%3', "
                                          "'წაშლა', 'მწვადი')")
                               .arg(r.table)
                               .arg(r.usernum)
                               .arg(r.when));
        const QDate today = QDate::currentDate();
        QList<int> found;
        for (const reports::Deletion& row :
             reports::deletions(*d, table, usernum, today.addDays(first), today.addDays(last)))
            found << row.id;
        QCOMPARE(found, ids);
    }

    // Receipts: supplier trimmed, newest first, totals of both value columns.
    void receipts() {
        // A template: arg() returns a new string, so each insert below starts again from the
        // unfilled markers.
        const QString insert = QStringLiteral(
            "INSERT INTO migeba (ID_DAS, Dasaxeleba, asagebi, gasayidi, raodenoba, momwSN, momwFN, "
            "sab_n, tarigi) VALUES (1, 'მწვადი', %1, %2, %3, '1', '%4', '7', '%5')");
        test::exec(*d, insert.arg(0.1).arg(0.2).arg(3).arg(QStringLiteral("გია"), day(0)));
        test::exec(*d, insert.arg(2).arg(5).arg(1.5).arg(QStringLiteral("გია"), day(0)));
        test::exec(*d, insert.arg(1).arg(1).arg(1).arg(QStringLiteral("ლია"), day(0)));
        test::exec(*d, insert.arg(1).arg(1).arg(1).arg(QStringLiteral("გია"), day(-1)));
        const QDate today = QDate::currentDate();

        // The supplier's spaces are trimmed here, unlike the waiter's in the sales filter. Of the
        // four receipts, the third has another supplier and the fourth is of yesterday.
        auto f = reports::ReceiptsFilter::fromBoxes("", "  გია ", "", today, today);
        const auto rows = reports::receipts(*d, f);
        QCOMPARE(int(rows.size()), 2);
        // Both receipts have the same date, so the higher id decides which is newest.
        QCOMPARE(rows[0].id, 2);
        QCOMPARE(rows[0].sasa, 3.0);
        QCOMPARE(rows[0].sgasa, 7.5);
        reports::ReceiptTotals t = reports::receiptTotals(*d, f);
        // 3 * 0.1 + 1.5 * 2 = 3.3 at cost, and 3 * 0.2 + 1.5 * 5 = 8.1 at the selling price.
        QCOMPARE(t.sulasagebi, 3.3);
        QCOMPARE(t.sulgasayidi, 8.1);

        f = reports::ReceiptsFilter::fromBoxes("", "", "", today, today);
        QCOMPARE(int(reports::receipts(*d, f).size()), 3);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
VELMORA_DB_TEST_MAIN(TestReports)
#include "tst_reports.moc"
