// The bill of an order written into a sheet, and clearing the table, on the engine under test.
#include "billing.h"
#include "db/query.h"
#include "desk.h"
#include "numbers.h"
#include "orders.h"
#include "scratchdb.h"
#include "settings.h"

#include <QtTest>

#include <map>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// A sheet that keeps what it is given: cell texts, bold ranges, and the order of events
// (writes, the fiscal sale, copies), to check what comes before the fiscal sale.
class RecordingSheet : public billing::Sheet {
public:
    std::map<QString, QString> cells;
    QStringList events;
    QString boldRange;
    int copies = 0;
    QString failAt; // a cell whose writing fails

    QString text(const QString& cell) override { return cells[cell]; }
    void input(const QString& topLeft, const QList<QStringList>& rows) override {
        const QChar column = topLeft.at(0);
        const int top = topLeft.mid(1).toInt();
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) {
                const QString name = QChar(column.unicode() + c) + QString::number(top + r);
                if (name == failAt)
                    throw Error(QStringLiteral("sheet failed"));
                cells[name] = rows[r][c];
            }
        events << topLeft;
    }
    void bold(const QString& range) override {
        boldRange = range;
        events << QStringLiteral("bold");
    }
    void print() override {
        ++copies;
        events << QStringLiteral("print");
    }
};

orders::OrderLine line(int id, int dish, const QString& name, double quantity, double price) {
    orders::OrderLine l;
    l.id = id;
    l.kerdziN = dish;
    l.kerdziDas = name;
    l.raodenoba = quantity;
    l.gfasi = price;
    l.usernum = 42;
    return l;
}

// Table 3 holds order 42 with two lines (of dishes 1 and 2) and a prepaid amount.
void seed(db::Db& d) {
    test::exec(d,
               QStringLiteral("UPDATE Parametres SET Tables = 4, inctb = 41, momsaxureoba = 10"));
    test::exec(d, QStringLiteral("INSERT INTO busytable (Busy, OFICIANT, TableNum, USERNUM) VALUES "
                                 "(0, '', 1, 0), (0, '', 2, 0), (0, '', 3, 0), (0, '', 4, 0)"));
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba) VALUES ('მწვადი', 8, 15, 'ცხელი', 10), "
                                 "('ლუდი', 2, 5, 'სასმელები', 50)"));
    test::exec(d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES "
                                 "('ცხელი', 'გიორგი')"));
    desk::addDish(d, 3, 1, 1, QStringLiteral("ნიკა"));
    desk::addDish(d, 3, 2, 2, QStringLiteral("ნიკა"));
    test::exec(d, QStringLiteral("UPDATE busytable SET GadaxdiliTanxa = 5 WHERE TableNum = 3"));
}

std::vector<int> ids(const std::vector<orders::OrderLine>& lines) {
    std::vector<int> out;
    for (const orders::OrderLine& l : lines)
        out.push_back(l.id);
    return out;
}

} // namespace

class BillingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> scratch;
    std::optional<db::Db> d;

private Q_SLOTS:
    void init() {
        scratch = std::make_unique<ScratchDatabase>();
        d.emplace(scratch->openWithSchema());
        seed(*d);
    }
    void cleanup() {
        d.reset();
        scratch.reset();
    }

    // One line: the line in row 6, the labels in rows 9 to 11, the order in row 13, thanks in
    // row 14; the fiscal sale before any copy, two copies.
    void oneLine() {
        RecordingSheet sheet;
        sheet.cells[QStringLiteral("A2")] = QStringLiteral("2.5");
        const std::vector<orders::OrderLine> lines{line(7, 12, QStringLiteral("ხინკალი"), 2.5, 10)};
        const billing::Bill bill = billing::makeBill(lines, 10, true);
        double fiscalAmount = -1;
        QStringList before;
        const fiscal::Result r = billing::printBill(
            sheet, bill, QStringLiteral("ნიკა"), 10, true,
            [&](double amount) {
                fiscalAmount = amount;
                before = sheet.events;
                return fiscal::Result{true, QStringLiteral("00")};
            },
            u',');
        QVERIFY(r.ok);
        QCOMPARE(fiscalAmount, 27.5);
        QVERIFY(!before.contains(QStringLiteral("print")));
        QCOMPARE(sheet.copies, 2);
        QCOMPARE(sheet.events.mid(sheet.events.size() - 2),
                 (QStringList{QStringLiteral("print"), QStringLiteral("print")}));

        const std::map<QString, QString> expected{
            {QStringLiteral("D3"), QStringLiteral("ნიკა")},
            {QStringLiteral("B6"), QStringLiteral("12")},
            {QStringLiteral("C6"), QStringLiteral("ხინკალი")},
            {QStringLiteral("D6"), QStringLiteral("2,5")},
            {QStringLiteral("E6"), QStringLiteral("10")},
            {QStringLiteral("F6"), QStringLiteral("25")},
            {QStringLiteral("J6"),
             QStringLiteral("=IF((IF(H6>0,E6/2.5,E6))>0,(IF(H6>0,E6/2.5,E6)),\"\")")},
            {QStringLiteral("C9"), QStringLiteral("ფასი:")},
            {QStringLiteral("C10"), QStringLiteral("მომსახურება 10%")},
            {QStringLiteral("C11"), QStringLiteral("სულ ფასი: ")},
            {QStringLiteral("E9"), QStringLiteral("25")},
            {QStringLiteral("E10"), QStringLiteral("2,5")},
            {QStringLiteral("E11"), QStringLiteral("27,5")},
            {QStringLiteral("J9"), QStringLiteral("25")},
            {QStringLiteral("J10"), QStringLiteral("2,5")},
            {QStringLiteral("J11"), QStringLiteral("27,5")},
            {QStringLiteral("J13"), QStringLiteral("შეკვეთა 42")},
            {QStringLiteral("E13"), QStringLiteral("შეკვეთა 42")},
            {QStringLiteral("C14"), QStringLiteral("მადლობთ რომ გვეწვიეთ! ")},
        };
        for (const auto& [name, text] : expected)
            QCOMPARE(sheet.cells[name], text);
        QCOMPARE(sheet.boldRange, QStringLiteral("C11:J13"));
        // Nothing else but A2 and an empty J12.
        QCOMPARE(sheet.cells.size(), expected.size() + 2);
    }

    // The amounts: four decimals on the sheet, the unrounded grand total to the fiscal printer.
    void amounts_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QStringList>("shown"); // E(R) to E(R+2)
        QTest::addColumn<double>("fiscal");
        QTest::addColumn<QString>("fiscalText"); // as the command file carries it
        QTest::addColumn<QString>("label");
        QTest::newRow("service ticked")
            << 25.0 << true << QStringList{"25", "2.5", "27.5"} << 27.5 << "27.50"
            << "მომსახურება 10%";
        QTest::newRow("service unticked")
            << 25.0 << false << QStringList{"25", "0", "25"} << 25.0 << "25.00"
            << "მომსახურება 0%";
        QTest::newRow("four decimals")
            << 0.33333 << true << QStringList{"0.3333", "0.0333", "0.3667"} << 0.366663 << "0.37"
            << "მომსახურება 10%";
    }
    void amounts() {
        QFETCH(double, price);
        QFETCH(bool, service);
        QFETCH(QStringList, shown);
        QFETCH(double, fiscal);
        QFETCH(QString, fiscalText);
        QFETCH(QString, label);
        RecordingSheet sheet;
        const std::vector<orders::OrderLine> lines{line(1, 1, QStringLiteral("x"), 1, price)};
        const billing::Bill bill = billing::makeBill(lines, 10, service);
        double sold = -1;
        billing::printBill(
            sheet, bill, QString(), 10, service,
            [&](double amount) {
                sold = amount;
                return fiscal::Result{};
            },
            u'.');
        QCOMPARE(sold, fiscal);
        QCOMPARE((QStringList{sheet.cells["E9"], sheet.cells["E10"], sheet.cells["E11"]}), shown);
        QCOMPARE(sheet.cells["C10"], label);
        QCOMPARE(numbers::correctnum(sold), fiscalText);
    }

    // An empty A2 still writes the formula as built and goes on to the sale and the copies;
    // a sheet that fails before the sale makes no sale and no copy.
    void failures() {
        const std::vector<orders::OrderLine> lines{line(1, 1, QStringLiteral("x"), 1, 3),
                                                   line(2, 2, QStringLiteral("y"), 2, 4)};
        const billing::Bill bill = billing::makeBill(lines, 10, true);
        int sales = 0;
        const auto sale = [&](double) {
            ++sales;
            return fiscal::Result{};
        };
        RecordingSheet empty;
        billing::printBill(empty, bill, QString(), 10, true, sale, u'.');
        QCOMPARE(empty.cells["J7"],
                 QStringLiteral("=IF((IF(H7>0,E7/,E7))>0,(IF(H7>0,E7/,E7)),\"\")"));
        QCOMPARE(sales, 1);
        QCOMPARE(empty.copies, 2);

        RecordingSheet broken;
        broken.failAt = QStringLiteral("E10");
        QCOMPARE(test::errorOf(
                     [&] { billing::printBill(broken, bill, QString(), 10, true, sale, u'.'); }),
                 QStringLiteral("sheet failed"));
        QCOMPARE(sales, 1);
        QCOMPARE(broken.copies, 0);
    }

    // Clearing: the billed lines closed with the percentage, the table free, the prepaid
    // amount back to 0, the waiter kept; with a consignment, the debt row exactly.
    void clearing_data() {
        QTest::addColumn<bool>("consignment");
        QTest::addColumn<double>("percent");
        QTest::newRow("service, no debt") << false << 10.0;
        QTest::newRow("no service, debt") << true << 0.0;
    }
    void clearing() {
        QFETCH(bool, consignment);
        QFETCH(double, percent);
        const std::vector<orders::OrderLine> lines = orders::orderLines(*d, 42);
        std::optional<billing::Debt> debt;
        if (consignment)
            debt = billing::Debt{QStringLiteral("გიორგი ბერიძე"), 27.5};
        QCOMPARE(billing::clearTable(*d, 3, 42, ids(lines), percent, debt),
                 billing::Cleared::Freed);
        for (const orders::OrderLine& l : orders::orderLines(*d, 42)) {
            QCOMPARE(l.statusi, 100);
            QCOMPARE(l.momsaxureoba, percent);
        }
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                "WHERE momsaxureoba IS NULL")),
                 0);
        const orders::TableState table = orders::findTable(*d, 3);
        QCOMPARE(table.busy, 0);
        QCOMPARE(table.usernum, -1);
        QCOMPARE(table.gadaxdiliTanxa, 0.0);
        QCOMPARE(table.oficiant, QStringLiteral("ნიკა"));

        db::Query q(*d, QStringLiteral("SELECT FN, whois, nisia, USERNUM, tarigi, SN, shettanxa "
                                       "FROM nisiebi"));
        q.exec();
        QCOMPARE(q.hasRow(), consignment);
        if (consignment) {
            QCOMPARE(q.text(0), QStringLiteral("გიორგი ბერიძე"));
            QCOMPARE(q.text(1), QStringLiteral("კლიენტი"));
            QCOMPARE(q.number(2), 27.5);
            QCOMPARE(q.text(3), QStringLiteral("42"));
            QCOMPARE(q.dateTime(4), QDateTime(QDate::currentDate(), QTime(0, 0)));
            QVERIFY(q.value(5).isNull());
            QVERIFY(q.value(6).isNull());
            QVERIFY(!q.next());
        }
    }

    // The bill reads the table's order when it is made: a line another station added after
    // the window read the order is printed, sold and closed with the rest. A free table has a
    // bill without lines.
    void billReadsTheTableNow() {
        const std::vector<orders::OrderLine> shown = orders::orderLines(*d, 42); // the window's
        db::Db other = scratch->open();
        desk::addDish(other, 3, 2, 2, QStringLiteral("ნიკა"));
        const billing::Bill bill = billing::readBill(*d, 3, 10, true);
        QCOMPARE(bill.lines.size(), shown.size() + 1);
        QCOMPARE(bill.usernum, 42);

        RecordingSheet sheet;
        double sold = -1;
        billing::printBill(
            sheet, bill, QString(), 10, true,
            [&](double amount) {
                sold = amount;
                return fiscal::Result{true, QStringLiteral("00")};
            },
            u'.');
        QCOMPARE(sheet.cells["C8"], QStringLiteral("ლუდი"));
        QCOMPARE(sheet.cells["D8"], QStringLiteral("2"));
        QCOMPARE(sheet.cells["E11"], QStringLiteral("35"));
        QCOMPARE(sold, 38.5);

        QCOMPARE(billing::clearTable(*d, 3, bill.usernum, bill.lineIds, 10, std::nullopt),
                 billing::Cleared::Freed);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                "WHERE USERNUM = 42 AND STATUSI = 100")),
                 3);
        QCOMPARE(orders::findTable(*d, 3).busy, 0);
        QVERIFY(billing::readBill(*d, 3, 10, true).lines.empty());
    }

    // A line added by another station after the bill was made stays open on the busy table,
    // as the table's next order.
    void lineAddedAfterTheBill() {
        const std::vector<orders::OrderLine> billed = orders::orderLines(*d, 42);
        db::Db other = scratch->open();
        desk::addDish(other, 3, 2, 1, QStringLiteral("ნიკა"));
        QCOMPARE(billing::clearTable(*d, 3, 42, ids(billed), 10, std::nullopt),
                 billing::Cleared::NewLinesStay);
        const std::vector<orders::OrderLine> closed = orders::orderLines(*d, 42);
        QCOMPARE(closed.size(), std::size_t(2));
        for (const orders::OrderLine& l : closed) {
            QCOMPARE(l.statusi, 100);
            QCOMPARE(l.momsaxureoba, 10.0);
        }
        const std::vector<orders::OrderLine> next = orders::orderLines(*d, 43);
        QCOMPARE(next.size(), std::size_t(1));
        QCOMPARE(next[0].statusi, 0);
        QCOMPARE(next[0].tableNum, 3);
        const orders::TableState table = orders::findTable(*d, 3);
        QCOMPARE(table.busy, 1);
        QCOMPARE(table.usernum, 43);
        QCOMPARE(orders::orderSum(*d, 43), 5.0);
    }

    // The count went down below a busy table: clearing it removes its row; a table past the
    // count whose new lines stay keeps it. Tables within the count keep theirs.
    void clearingATablePastTheCount() {
        const std::vector<int> billed = ids(orders::orderLines(*d, 42));
        QCOMPARE(settings::save(*d, QStringLiteral("2"), QStringLiteral("10")),
                 std::vector<int>{3});
        db::Db other = scratch->open();
        desk::addDish(other, 3, 2, 1, QStringLiteral("ნიკა"));
        QCOMPARE(billing::clearTable(*d, 3, 42, billed, 10, std::nullopt),
                 billing::Cleared::NewLinesStay);
        QCOMPARE(orders::findTable(*d, 3).usernum, 43);

        QCOMPARE(billing::clearTable(*d, 3, 43, ids(orders::orderLines(*d, 43)), 10, std::nullopt),
                 billing::Cleared::Freed);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                "WHERE USERNUM IN (42, 43) AND STATUSI = 100")),
                 3);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM busytable "
                                                "WHERE TableNum = 3")),
                 0);
        QCOMPARE(orders::floor(*d).past, std::vector<orders::Floor::Past>());

        desk::addDish(*d, 2, 1, 1, QStringLiteral("ნიკა"));
        const int order = orders::findTable(*d, 2).usernum;
        QCOMPARE(
            billing::clearTable(*d, 2, order, ids(orders::orderLines(*d, order)), 10, std::nullopt),
            billing::Cleared::Freed);
        QCOMPARE(orders::findTable(*d, 2).usernum, -1);
    }

    // An order number of 0 or below: only the debt is written.
    void noOrderNumber() {
        QCOMPARE(billing::clearTable(*d, 3, 0, ids(orders::orderLines(*d, 42)), 10,
                                     billing::Debt{QString(), 25}),
                 billing::Cleared::NoOrder);
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM nisiebi WHERE USERNUM = '0'")), 1);
        QCOMPARE(orders::findTable(*d, 3).busy, 1);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi "
                                                "WHERE STATUSI = 100")),
                 0);
    }

    // A failure after the debt row was written leaves nothing: no debt, a busy table.
    void failureWritesNothing() {
        const std::vector<int> billed = ids(orders::orderLines(*d, 42));
        d->execute(QStringLiteral("DROP TABLE Shekvetebi"));
        QVERIFY(
            !test::errorOf([&] {
                 billing::clearTable(*d, 3, 42, billed, 10, billing::Debt{QStringLiteral("x"), 1});
             }).isNull());
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM nisiebi")), 0);
        const orders::TableState table = orders::findTable(*d, 3);
        QCOMPARE(table.busy, 1);
        QCOMPARE(table.gadaxdiliTanxa, 5.0);
    }
};

VELMORA_DB_TEST_MAIN(BillingTest)
#include "tst_billing.moc"
