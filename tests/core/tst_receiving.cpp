// Goods receiving on the engine under test: saving receipts with their stock, prices and
// supplier debts, refusals that write nothing, and deleting receipts.
#include "db/error.h"
#include "db/query.h"
#include "receiving.h"
#include "scratchdb.h"
#include "stock.h"

#include <QtTest>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// A fixed day, so receipts and the day filter agree whatever the date of the run is.
const QDate day(2026, 3, 15);

// Two items: 1 with stock 10 from an old supplier, 2 with stock 1 and no supplier yet.
void seed(db::Db& d) {
    // The items get the IDs 1 and 2 from the order of the rows in a fresh table. The purchase and
    // sale prices start at 1 and 3, and at 2 and 5.
    test::exec(d, QStringLiteral(
                      "INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba, "
                      "momwodebeli) VALUES ('ყველი', 1, 3, 'პროდუქტი', 10, 'ძველი'), "
                      "('ლუდი', 2, 5, 'სასმელები', 1, NULL)"));
}

// Quantity and prices are passed as typed text, so save() also does the parsing. Supplier,
// document and the consignment flag keep their defaults, which makes a delivery without a debt.
receiving::Entry entry(int item, const QString& quantity, const QString& purchase,
                       const QString& sale = QStringLiteral("9")) {
    receiving::Entry e;
    e.itemId = item;
    e.quantity = quantity;
    e.purchasePrice = purchase;
    e.salePrice = sale;
    e.day = day;
    return e;
}

// A consignment needs both a supplier and a document; the pair decides which debt row the line is
// added to.
receiving::Entry consignment(int item, const QString& quantity, const QString& purchase,
                             const QString& document = QStringLiteral("A-1")) {
    receiving::Entry e = entry(item, quantity, purchase);
    e.supplier = QStringLiteral("შპს ნიკორა");
    e.document = document;
    e.consignment = true;
    return e;
}

// The stock items and the number of receipts, as one text.
QString stockAndReceipts(db::Db& d) {
    // Leaves out the debts, so it still works in the tests that drop the debt table.
    QStringList parts;
    for (const stock::Dish& item : stock::allByType(d))
        parts << QStringLiteral("%1:%2:%3:%4:%5")
                     .arg(item.id)
                     .arg(item.raodenoba)
                     .arg(item.asagebi)
                     .arg(item.gasayidi)
                     .arg(item.momwodebeli);
    parts << QString::number(test::count(d, QStringLiteral("SELECT COUNT(*) FROM migeba")));
    return parts.join(u'|');
}

// Everything a receipt may change, as one text, to show that nothing changed.
QString snapshot(db::Db& d) {
    // Adds the debt rows, so it needs the nisiebi table to exist.
    QStringList parts{stockAndReceipts(d)};
    db::Query q(d, QStringLiteral("SELECT FN, USERNUM, nisia FROM nisiebi ORDER BY ID"));
    for (q.exec(); q.hasRow(); q.next())
        parts << q.text(0) + q.text(1) + QString::number(q.number(2));
    return parts.join(u'|');
}

std::vector<double> debts(db::Db& d) {
    // Suppliers and clients share this table and whois tells them apart. Ordering by ID gives the
    // debts in the order they were created.
    db::Query q(d, QStringLiteral("SELECT nisia FROM nisiebi WHERE whois = 'მომწოდებელი' "
                                  "ORDER BY ID"));
    std::vector<double> found;
    for (q.exec(); q.hasRow(); q.next())
        found.push_back(q.number(0));
    return found;
}

} // namespace

// Every test row starts with a new database holding the two seeded items. The tests act through
// the receiving functions and then read stock, receipts and debts back separately, because one
// receipt changes all three and they must succeed or fail together.
class ReceivingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> scratch;
    // Optional, so that cleanup() can close the connection at a chosen moment.
    std::optional<db::Db> d;

    // Dereferences the result of find(), so the item must exist.
    double stockOf(int item) { return stock::find(*d, item)->raodenoba; }

private Q_SLOTS:
    void init() {
        scratch = std::make_unique<ScratchDatabase>();
        d.emplace(scratch->openWithSchema());
        seed(*d);
    }
    void cleanup() {
        // The connection is closed before the database object it was opened from goes away.
        d.reset();
        scratch.reset();
    }

    void withoutSupplierStoresTheDefaults() {
        // The price is typed with a comma and must still be read as 2.5.
        QCOMPARE(receiving::save(*d, entry(2, QStringLiteral("4"), QStringLiteral("2,5"))),
                 receiving::Saved::Saved);
        const std::vector<receiving::Receipt> rows =
            receiving::dayReceipts(*d, receiving::DayFilter{day});
        QCOMPARE(rows.size(), std::size_t(1));
        const receiving::Receipt& r = rows.front();
        QCOMPARE(r.idDas, 2);
        QCOMPARE(r.dasaxeleba, QStringLiteral("ლუდი"));
        QCOMPARE(r.tipi, QStringLiteral("სასმელები"));
        QCOMPARE(r.raodenoba, 4.0);
        QCOMPARE(r.asagebi, 2.5);
        QCOMPARE(r.gasayidi, 9.0);
        QCOMPARE(r.momwSN, QStringLiteral("12345678"));
        QCOMPARE(r.momwFN, QStringLiteral("მომწოდებლის გარეშე"));
        QCOMPARE(r.sabN, QStringLiteral("0"));
        QCOMPARE(r.tarigi, day);
        const stock::Dish item = *stock::find(*d, 2);
        QCOMPARE(item.momwodebeli, QStringLiteral("მომწოდებლის გარეშე"));
        // The seeded 1 plus the 4 delivered.
        QCOMPARE(item.raodenoba, 5.0);
        QVERIFY(debts(*d).empty());
        // Item 2 had no supplier before, so the default name now appears in the list. The sort is
        // there because the order of the list is not under test.
        QStringList suppliers = receiving::suppliers(*d);
        suppliers.sort();
        QCOMPARE(suppliers,
                 QStringList({QStringLiteral("მომწოდებლის გარეშე"), QStringLiteral("ძველი")}));
    }

    void secondDeliveryAddsAndReplacesThePrices() {
        receiving::Entry e = entry(1, QStringLiteral("5"), QStringLiteral("2"));
        e.supplier = QStringLiteral("ახალი");
        receiving::save(*d, e);
        e.quantity = QStringLiteral("3");
        e.purchasePrice = QStringLiteral("2.5");
        // 40000.5 ten-thousandths goes to the even 40000, so 4 is stored.
        e.salePrice = QStringLiteral("4.00005"); // four decimals, ties to even
        receiving::save(*d, e);
        const stock::Dish item = *stock::find(*d, 1);
        // 10 + 5 + 3 = 18. The quantities add up, while prices and supplier are those of the last
        // delivery.
        QCOMPARE(item.raodenoba, 18.0);
        QCOMPARE(item.asagebi, 2.5);
        QCOMPARE(item.gasayidi, 4.0);
        QCOMPARE(item.momwodebeli, QStringLiteral("ახალი"));
        const receiving::Totals t = receiving::dayTotals(*d, receiving::DayFilter{day});
        // The totals use each receipt's own prices, not the item's current ones: 5 × 2 + 3 × 2.5 =
        // 17.5 and 5 × 9 + 3 × 4 = 57.
        QCOMPARE(t.purchase, 17.5);
        QCOMPARE(t.sale, 57.0);
    }

    // Refusals and failures leave stock, prices, receipts and debts as they were.
    void refusedOrFailedWritesNothing_data() {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("outcome"); // Saved value, or -1 for a thrown error
        QTest::addColumn<QString>("error");
        const int missing = int(receiving::Saved::MissingField);
        const int noSupplier = int(receiving::Saved::ConsignmentWithoutSupplier);
        const QString doc = QStringLiteral("A-1");
        const QString firm = QStringLiteral("შპს ნიკორა");
        QTest::newRow("empty quantity") << "" << "2" << firm << doc << missing << QString();
        QTest::newRow("empty price") << "1" << "" << firm << doc << missing << QString();
        // Blanks do not count as a supplier. A debt without a creditor or a document could not be
        // found again, so a consignment lacking either is refused with the same outcome.
        QTest::newRow("supplier of spaces") << "1" << "2" << "   " << doc << noSupplier << QString();
        QTest::newRow("no-supplier text")
            << "1" << "2" << receiving::noSupplier << doc << noSupplier << QString();
        QTest::newRow("document of spaces") << "1" << "2" << firm << " " << noSupplier << QString();
        QTest::newRow("price no number")
            << "1" << "2x" << firm << doc << -1 << QStringLiteral("'2x' არ არის რიცხვი.");
        // Texts longer than a column they go to, in characters (Georgian letters are three
        // bytes each).
        QTest::newRow("supplier of 51 letters")
            << "1" << "2" << QString(51, QChar(0x10D0)) << doc << -1
            << QStringLiteral("მომწოდებელი 50 სიმბოლოზე გრძელი ვერ იქნება.");
        QTest::newRow("document of 21 for a debt")
            << "1" << "2" << firm << QString(21, u'7') << -1
            << QStringLiteral("საბ.№ (კონსიგნაციისას) 20 სიმბოლოზე გრძელი ვერ იქნება.");
    }
    void refusedOrFailedWritesNothing() {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, supplier);
        QFETCH(QString, document);
        QFETCH(int, outcome);
        QFETCH(QString, error);
        // A valid consignment first, so that a debt row exists and a wrongly raised debt would
        // show in the snapshot.
        receiving::save(*d, consignment(1, QStringLiteral("1"), QStringLiteral("1")));
        const QString before = snapshot(*d);
        receiving::Entry e = consignment(1, quantity, price);
        e.supplier = supplier;
        e.document = document;
        // Stays -1 when save() throws, which is how the rows mark an expected error.
        int got = -1;
        const QString thrown = test::errorOf([&] { got = int(receiving::save(*d, e)); });
        QCOMPARE(got, outcome);
        QCOMPARE(thrown, error);
        QCOMPARE(snapshot(*d), before);
    }

    // A database error half-way (the debt cannot be written) undoes the receipt and the stock.
    void databaseErrorRollsBack() {
        d->execute(QStringLiteral("DROP TABLE nisiebi"));
        // The snapshot with debts cannot be used here, because its table is gone.
        const QString before = stockAndReceipts(*d);
        // errorOf() gives a null string when nothing was thrown, so a non-null one proves the
        // failure.
        QVERIFY(!test::errorOf([&] {
                     receiving::save(*d, consignment(1, QStringLiteral("1"), QStringLiteral("1")));
                 }).isNull());
        QCOMPARE(stockAndReceipts(*d), before);
        // Only items 1 and 2 exist. The entry is no consignment, so the error is about the item
        // and not about the dropped table.
        QCOMPARE(test::errorOf([&] {
                     receiving::save(*d, entry(7, QStringLiteral("1"), QStringLiteral("1")));
                 }),
                 receiving::itemGone);
    }

    void consignmentLinesMakeOneDebtPerDocument() {
        // A client's debt of the same name and number is not the supplier's.
        test::exec(*d, QStringLiteral("INSERT INTO nisiebi (FN, whois, USERNUM, tarigi, nisia) "
                                      "VALUES ('შპს ნიკორა', 'კლიენტი', 'A-1', '%1', 7)")
                           .arg(day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")));
        receiving::save(*d, consignment(1, QStringLiteral("3"), QStringLiteral("0.1")));
        receiving::save(*d, consignment(2, QStringLiteral("3"), QStringLiteral("0,2")));
        receiving::save(*d, consignment(2, QStringLiteral("1"), QStringLiteral("5"),
                                        QStringLiteral("B-2")));
        // The two A-1 lines share one debt, 3 × 0.1 + 3 × 0.2 = 0.9, and B-2 gets its own. The
        // vectors compare doubles with ==, so the binary noise of such a sum would fail here.
        QCOMPARE(debts(*d), (std::vector<double>{0.9, 5.0}));
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT nisia FROM nisiebi WHERE whois = "
                                                 "'კლიენტი'")),
                 7.0);
        db::Query q(*d, QStringLiteral("SELECT FN, USERNUM, tarigi FROM nisiebi WHERE whois = "
                                       "'მომწოდებელი' ORDER BY ID"));
        q.exec();
        QCOMPARE(q.text(0), QStringLiteral("შპს ნიკორა"));
        QCOMPARE(q.text(1), QStringLiteral("A-1"));
        // The debt carries the receipt's day at midnight.
        QCOMPARE(q.dateTime(2), QDateTime(day, QTime(0, 0)));
    }

    void deletingRecomputesTheDebtAndLowersTheStock() {
        receiving::save(*d, consignment(1, QStringLiteral("3"), QStringLiteral("0.1")));
        receiving::save(*d, consignment(2, QStringLiteral("3"), QStringLiteral("0.2")));
        const std::vector<receiving::Receipt> rows =
            receiving::dayReceipts(*d, receiving::DayFilter{day});
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].idDas, 2); // newest first

        // The item sold meanwhile: stock below the receipt's quantity goes negative.
        test::exec(*d, QStringLiteral("UPDATE kerdzebi SET raodenoba = 1 WHERE ID = 2"));
        receiving::Deleted gone = receiving::remove(*d, rows[0].id);
        QVERIFY(gone.found);
        // The leading number is the count of debt rows found for the document; the next test gets
        // 2.
        QCOMPARE(receiving::deletedMessage(gone), QStringLiteral("1 - შპს ნიკორა - A-1"));
        QCOMPARE(stockOf(2), -2.0);
        QCOMPARE(stock::find(*d, 2)->asagebi, 0.2); // prices stay
        // The debt is worked out again from the line that remains, 3 × 0.1.
        QCOMPARE(debts(*d), std::vector<double>{0.3});

        gone = receiving::remove(*d, rows[1].id);
        QCOMPARE(stockOf(1), 10.0);
        // The last receipt of the document is gone, but its debt row stays with 0.
        QCOMPARE(debts(*d), std::vector<double>{0.0});
        // Removing a receipt a second time reports that it was not found and throws nothing.
        QVERIFY(!receiving::remove(*d, rows[1].id).found);
    }

    // Two debt rows for one document are left alone; a failure half-way changes nothing.
    void deletingWithSeveralDebtsOrAFailure() {
        receiving::save(*d, consignment(1, QStringLiteral("2"), QStringLiteral("1")));
        receiving::save(*d, entry(1, QStringLiteral("1"), QStringLiteral("1")));
        // Copies the one debt row, so the same supplier and document now have two rows of 2 × 1 =
        // 2.
        test::exec(*d, QStringLiteral("INSERT INTO nisiebi (FN, whois, USERNUM, tarigi, nisia) "
                                      "SELECT FN, whois, USERNUM, tarigi, nisia FROM nisiebi"));
        const std::vector<receiving::Receipt> rows =
            receiving::dayReceipts(*d, receiving::DayFilter{day});
        // The list is newest first, so rows[1] is the consignment saved first.
        QCOMPARE(receiving::deletedMessage(receiving::remove(*d, rows[1].id)),
                 QStringLiteral("2 - შპს ნიკორა - A-1"));
        // With two rows it is unclear which one to lower, so both keep their 2 although the
        // receipt is deleted.
        QCOMPARE(debts(*d), (std::vector<double>{2.0, 2.0}));

        d->execute(QStringLiteral("DROP TABLE nisiebi"));
        const QString before = stockAndReceipts(*d);
        // This receipt made no debt, yet its removal fails without the table, and its stock and
        // receipt must both remain.
        QVERIFY(!test::errorOf([&] { receiving::remove(*d, rows[0].id); }).isNull());
        QCOMPARE(stockAndReceipts(*d), before);
    }

    void stockListFilters() {
        // The arguments are name, type and supplier, each a pattern in which "%" stands for any
        // text.
        auto names = [&](const QString& name, const QString& type, const QString& supplier) {
            QStringList found;
            for (const stock::Dish& item : receiving::stockList(*d, name, type, supplier))
                found << item.dasaxeleba;
            return found;
        };
        const QString any = QStringLiteral("%");
        // Item 2 has a NULL supplier, and in SQL a NULL does not match LIKE '%'. It must be listed
        // all the same.
        QCOMPARE(names(any, any, any), QStringList({"ყველი", "ლუდი"}));
        QCOMPARE(names(QStringLiteral("ლ%"), any, any), QStringList({"ლუდი"}));
        QCOMPARE(names(any, QStringLiteral("პროდუქტი"), any), QStringList({"ყველი"}));
        QCOMPARE(names(any, any, QStringLiteral("ძველი")), QStringList({"ყველი"}));
        // The filters must hold together: the name fits only item 1 and the type only item 2, so
        // nothing is left.
        QCOMPARE(names(QStringLiteral("ყ%"), QStringLiteral("სასმელები"), any), QStringList());
    }
};

VELMORA_DB_TEST_MAIN(ReceivingTest)
#include "tst_receiving.moc"
