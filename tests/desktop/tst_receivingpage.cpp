// The receiving page, offscreen, on the engine under test: the page switch, the filters,
// saving receipts (with their refusals and failures) and deleting them.
#include "daybox.h"
#include "db/query.h"
#include "mainwindow.h"
#include "receiving.h"
#include "receivingpage.h"
#include "scratchdb.h"
#include "stock.h"
#include "widgettest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QScopeGuard>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

// Three items of two types, two of them from one supplier.
void seed(db::Db& d) {
    // The insertion order matters: later tests take the cheese as item 1 and the beer as item 2,
    // and expect them in rows 0 and 1 of the stock list. The two numbers after the name are the
    // purchase and the sale price, so the beer costs 2, sells at 5 and starts with 1 in stock.
    test::exec(d, QStringLiteral(
                      "INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba, "
                      "momwodebeli) VALUES ('ყველი', 1, 3, 'პროდუქტი', 10, 'აგრო'), "
                      "('ლუდი', 2, 5, 'სასმელები', 1, 'აგრო'), "
                      "('ლიმონათი', 1.5, 4, 'სასმელები', 0, 'მომწოდებლის გარეშე')"));
}

} // namespace

// Every test gets its own seeded database and main window from init, which also runs before each
// row of a data table, so no test sees another's receipts. The tests drive the page through its
// widgets, found by object name, and then check both what the page shows and what reached the
// database.
class ReceivingPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    // Both pointers borrow from desk. They are set in init and dangle once cleanup has reset it,
    // so use them only inside a test.
    db::Db* d = nullptr;
    QWidget* page = nullptr;

    // The widget is looked up anew at each call, so nothing is cached here across a change of
    // page.
    QTableView* stockList() { return child<QTableView>(page, "DBGrid4"); }
    int stockRows() { return stockList()->model()->rowCount(); }
    QString stockText(int row, int column) {
        return stockList()->model()->index(row, column).data().toString();
    }
    QTableWidget* receipts() { return child<QTableWidget>(page, "DBGrid5"); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(page, name); }
    QCheckBox* consignment() { return child<QCheckBox>(page, "CheckBox2"); }
    QComboBox* supplier() { return child<QComboBox>(page, "ComboBox3"); }

    // Sends a real mouse click to the viewport, whose coordinates visualItemRect uses. The cell
    // must hold an item, because item() returns null for an empty one.
    void clickCell(QTableWidget* grid, int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(row, column)).center());
    }

    // Clicks the item named `name` in the stock list.
    void pick(const QString& name) {
        // Searches the list as it is filtered at that moment, so an item hidden by the name, type
        // or supplier filter counts as missing.
        for (int r = 0; r < stockRows(); ++r)
            if (stockText(r, 0) == name) {
                const QModelIndex at = stockList()->model()->index(r, 0);
                QTest::mouseClick(stockList()->viewport(), Qt::LeftButton, {},
                                  stockList()->visualRect(at).center());
                return;
            }
        QFAIL("no such item in the stock list");
    }

    // Picks an item, types the quantity and prices, saves; returns the messages shown.
    QStringList receive(const QString& item, const QString& quantity, const QString& purchase,
                        const QString& sale = QString()) {
        // Picking comes first because it enables the entry group and fills in the item's own
        // prices, which the lines below then overwrite.
        pick(item);
        // The quantity goes in key by key, so it passes through the key filter. The prices are put
        // in with setText, which sends no key events, and so a text like "2x" can get as far as
        // the save.
        QTest::keyClicks(edit("Edit4"), quantity);
        edit("Edit5")->setText(purchase);
        // A null sale price keeps the one that picking filled in. For the beer that is 5.
        if (!sale.isNull())
            edit("Edit6")->setText(sale);
        // The watcher has to exist before the click: a modal message opens inside click() and
        // would hold the test there with nobody to answer it.
        test::ModalWatcher watcher;
        child<QPushButton>(page, "SpeedButton4")->click();
        return watcher.messages;
    }

    // Supplier and document are filled in before the box is ticked, because consignment is enabled
    // only while both hold text.
    void setDelivery(const QString& supplierName, const QString& document, bool onConsignment) {
        supplier()->setEditText(supplierName);
        edit("Edit8")->setText(document);
        if (onConsignment)
            consignment()->setChecked(true);
    }

    int receiptCount() { return test::count(*d, QStringLiteral("SELECT COUNT(*) FROM migeba")); }
    // The item must exist, as the result of find is dereferenced unchecked.
    double stockOf(int item) { return stock::find(*d, item)->raodenoba; }
    // SUM over an empty table gives NULL, not 0, so a test that expects no debt at all counts the
    // rows with debtRows instead.
    double debt() {
        return test::scalar(*d, QStringLiteral("SELECT SUM(nisia) FROM nisiebi"));
    }
    int debtRows() { return test::count(*d, QStringLiteral("SELECT COUNT(*) FROM nisiebi")); }

private Q_SLOTS:
    void init() {
        desk = std::make_unique<test::SeededDesk>(seed);
        d = &desk->db();
        desktop::MainWindow* main = desk->window();
        main->show();
        // Mouse clicks and the focus check need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // The page switch prepares the page.
        child<QTabWidget>(main, "PageControl1")->setCurrentIndex(1);
        page = child<QWidget>(main, "TabSheet5");
    }
    void cleanup() { desk.reset(); }

    void preparedPage() {
        // Nothing has been picked yet, so the entry boxes are locked, although the details label
        // further down already names the first item.
        QVERIFY(!child<QGroupBox>(page, "GroupBox6")->isEnabled());
        QVERIFY(!consignment()->isEnabled());
        QVERIFY(child<QPushButton>(page, "Button8")->isHidden());
        QCOMPARE(child<desktop::DayBox>(page, "DateTimePicker3")->date(), QDate::currentDate());
        auto* types = child<QTabBar>(page, "TabControl1");
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->tabText(0), QStringLiteral("ყველა"));
        QCOMPARE(stockRows(), 3);
        QCOMPARE(supplier()->count(), 2);
        QCOMPARE(child<QLabel>(page, "DBText13")->text(), QStringLiteral("ყველი"));

        // Name prefix, type tab and the supplier filter narrow the list.
        edit("Edit3")->setText(QStringLiteral("ლ"));
        // Two of the three names begin with this letter, the beer and the lemonade.
        QCOMPARE(stockRows(), 2);
        // The order of the two type tabs is not taken for granted: tab 0 stands for all types, and
        // the drinks may be tab 1 or tab 2. Both items left are drinks, so the count stays at 2.
        types->setCurrentIndex(types->tabText(1) == QStringLiteral("სასმელები") ? 1 : 2);
        QCOMPARE(stockRows(), 2);
        supplier()->setEditText(QStringLiteral("აგრო"));
        // The filter box takes the typed supplier as its caption. Ticking it drops the lemonade,
        // which has another supplier, and leaves the beer.
        QCOMPARE(child<QCheckBox>(page, "CheckBox1")->text(), QStringLiteral("აგრო"));
        child<QCheckBox>(page, "CheckBox1")->click();
        QCOMPARE(stockRows(), 1);
        QCOMPARE(stockText(0, 0), QStringLiteral("ლუდი"));

        // Consignment only while both a supplier and a document number are typed.
        QVERIFY(!consignment()->isEnabled());
        edit("Edit8")->setText(QStringLiteral("7"));
        QVERIFY(consignment()->isEnabled());
        consignment()->setChecked(true);
        // Losing the document number must untick the box as well as disable it, or a hidden tick
        // would survive into the next delivery.
        edit("Edit8")->clear();
        QVERIFY(!consignment()->isEnabled());
        QVERIFY(!consignment()->isChecked());

        // Showing the page again starts afresh.
        child<QTabWidget>(desk->window(), "PageControl1")->setCurrentIndex(0);
        // The page has to be left first: setting a tab widget to the index it already has emits no
        // change, and the page would not be prepared again.
        child<QTabWidget>(desk->window(), "PageControl1")->setCurrentIndex(1);
        QCOMPARE(stockRows(), 3);
        QCOMPARE(supplier()->currentText(), QString());
        QCOMPARE(edit("Edit3")->text(), QString());
    }

    void pickingFillsThePricesAndFocusesTheQuantity() {
        pick(QStringLiteral("ლუდი"));
        QVERIFY(child<QGroupBox>(page, "GroupBox6")->isEnabled());
        QCOMPARE(edit("Edit5")->text(), QStringLiteral("2"));
        QCOMPARE(edit("Edit6")->text(), QStringLiteral("5"));
        QCOMPARE(child<QLabel>(page, "DBText1")->text(), QStringLiteral("ლუდი"));
        QVERIFY(edit("Edit4")->hasFocus());
        // The key filter: letters dropped, either mark becomes the decimal separator.
        QTest::keyClicks(edit("Edit4"), QStringLiteral("1a,5"));
        // The letter is dropped and the comma replaced, so with a full stop as separator "1a,5"
        // ends up as "1.5".
        QCOMPARE(edit("Edit4")->text(), QStringLiteral("1") + QLocale().decimalPoint() + "5");
    }

    void emptyQuantityWritesNothing() {
        QCOMPARE(receive(QStringLiteral("ლუდი"), QString(), QStringLiteral("2")),
                 QStringList{receiving::checkAllFields});
        QCOMPARE(receiptCount(), 0);
        // The beer keeps its seeded stock of 1.
        QCOMPARE(stockOf(2), 1.0);
    }

    // Either decimal mark is typed into the boxes, whatever the system's separator.
    void twoDeliveriesWithoutSupplier_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("full stop") << QLocale::c();
        QTest::newRow("comma") << QLocale(QLocale::German, QLocale::Germany);
    }
    void twoDeliveriesWithoutSupplier() {
        QFETCH(QLocale, locale);
        // The page was already built in init under the earlier default locale, so this also checks
        // that the separator is taken when it is needed and not when the page is made.
        QLocale::setDefault(locale);
        // A failed check returns from the test at once. The guard puts the locale back on that
        // path too, so later tests are not affected.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        QVERIFY(receive(QStringLiteral("ლუდი"), QStringLiteral("4,5"), QStringLiteral("2"))
                    .isEmpty());
        QCOMPARE(edit("Edit5")->text(), QString());
        QVERIFY(receive(QStringLiteral("ლუდი"), QStringLiteral(".5"), QStringLiteral("2"))
                    .isEmpty());
        // The price is set with its full stop in both rows of the data, so "2.5" has to be read as
        // two and a half even where the comma is the separator.
        QVERIFY(receive(QStringLiteral("ლუდი"), QStringLiteral("3"), QStringLiteral("2.5"))
                    .isEmpty());
        const stock::Dish item = *stock::find(*d, 2);
        // 1 in stock plus 4.5, 0.5 and 3 makes 9. The item takes over the purchase price of the
        // last delivery, 2.5.
        QCOMPARE(item.raodenoba, 9.0);
        QCOMPARE(item.asagebi, 2.5);
        QCOMPARE(item.momwodebeli, receiving::noSupplier);
        db::Query q(*d, QStringLiteral("SELECT momwSN, momwFN, sab_n FROM migeba"));
        // The loop would pass without checking anything if there were no rows. The row count of 3
        // below rules that out.
        for (q.exec(); q.hasRow(); q.next()) {
            // With the delivery boxes left empty, the receipt stores this fixed code, name and
            // document number and not blanks.
            QCOMPARE(q.text(0), QStringLiteral("12345678"));
            QCOMPARE(q.text(1), QStringLiteral("მომწოდებლის გარეშე"));
            QCOMPARE(q.text(2), QStringLiteral("0"));
        }
        QCOMPARE(receipts()->rowCount(), 3);
        // The newest receipt is in row 0: 3 × 2.5 = 7.5.
        QCOMPARE(receipts()->item(0, 4)->text(), QLocale().toString(7.5));
        // The purchase total is 4.5 × 2 + 0.5 × 2 + 3 × 2.5 = 17.5. The sale total below is 8 × 5
        // = 40, with the beer's own sale price.
        QCOMPARE(child<QLabel>(page, "DBText2")->text(), QLocale().toString(17.5));
        QCOMPARE(child<QLabel>(page, "DBText3")->text(), QStringLiteral("40"));
        QCOMPARE(stockText(1, 2), QStringLiteral("9"));
    }

    // Refusals and failures say why, write nothing and keep the boxes as typed.
    void refusedSave_data() {
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("message");
        // Three spaces are enough to enable the consignment box, so it is the save that has to
        // refuse them.
        QTest::newRow("supplier of spaces")
            << "   " << "2" << receiving::consignmentNeedsSupplier;
        QTest::newRow("price no number")
            << "აგრო" << "2x" << QStringLiteral("'2x' არ არის რიცხვი.");
        QTest::newRow("supplier of 56 letters")
            << QString(56, QChar(0x10D2)) << "2"
            << QStringLiteral("მომწოდებელი 50 სიმბოლოზე გრძელი ვერ იქნება.");
    }
    void refusedSave() {
        QFETCH(QString, supplier);
        QFETCH(QString, price);
        QFETCH(QString, message);
        setDelivery(supplier, QStringLiteral("A-1"), true);
        QVERIFY(consignment()->isChecked());
        const QStringList shown = receive(QStringLiteral("ყველი"), QStringLiteral("4"), price);
        QCOMPARE(shown.size(), 1);
        // Only part of the message is compared, so the text around the reason may change.
        QVERIFY2(shown.front().contains(message), qPrintable(shown.front()));
        QCOMPARE(receiptCount(), 0);
        QCOMPARE(debtRows(), 0);
        // The cheese keeps its 10, which shows that no part of the save was left behind.
        QCOMPARE(stockOf(1), 10.0);
        QCOMPARE(edit("Edit4")->text(), QStringLiteral("4"));
        QCOMPARE(edit("Edit5")->text(), price);
    }

    // A day typed into the day box is taken at once and the day's receipts follow it; a save
    // while the box holds a day that does not exist writes nothing and says so.
    void typedDay() {
        QVERIFY(receive(QStringLiteral("ყველი"), QStringLiteral("2"), QStringLiteral("1")).isEmpty());
        QCOMPARE(receipts()->rowCount(), 1);
        auto* day = child<desktop::DayBox>(page, "DateTimePicker3");
        const QDate yesterday = QDate::currentDate().addDays(-1);
        // Selecting everything first makes the typed digits replace the old day. The dots are left
        // out here, and the box has to place the digits itself.
        day->selectAll();
        QTest::keyClicks(day, yesterday.toString(QStringLiteral("ddMMyyyy")));
        QCOMPARE(day->date(), yesterday);
        // The one receipt so far was saved for today, so yesterday's list is empty.
        QCOMPARE(receipts()->rowCount(), 0);

        pick(QStringLiteral("ყველი"));
        QTest::keyClicks(edit("Edit4"), QStringLiteral("3"));
        day->selectAll();
        // February has no 30th in any year, so the test does not depend on when it is run.
        QTest::keyClicks(day, QStringLiteral("30.02.2026"));
        test::ModalWatcher watcher;
        child<QPushButton>(page, "SpeedButton4")->click();
        // The message names both the text as typed and the day the box falls back to, which is the
        // last valid one.
        QCOMPARE(watcher.messages, QStringList{desktop::DayBox::wrongDayMessage(
                                       QStringLiteral("30.02.2026"), yesterday)});
        QCOMPARE(receiptCount(), 1);
        // 10 plus the first delivery of 2. The refused 3 is not added.
        QCOMPARE(stockOf(1), 12.0);
        QCOMPARE(day->date(), yesterday);
        QCOMPARE(edit("Edit4")->text(), QStringLiteral("3")); // kept for the next try
    }

    void consignmentDeliveryAndItsDeletion() {
        setDelivery(QStringLiteral("აგრო"), QStringLiteral("A-1"), true);
        QVERIFY(receive(QStringLiteral("ყველი"), QStringLiteral("2"), QStringLiteral("1.5"))
                    .isEmpty());
        QVERIFY(receive(QStringLiteral("ლუდი"), QStringLiteral("4"), QStringLiteral("2"))
                    .isEmpty());
        // Two receipts under the same supplier and document share one debt row: 2 × 1.5 + 4 × 2 =
        // 11.
        QCOMPARE(debtRows(), 1);
        QCOMPARE(debt(), 11.0);
        QCOMPARE(receipts()->rowCount(), 2);

        // Any column but the picture leaves everything as it was; so does No to the question.
        {
            // The block ends this watcher before the one that answers Yes is made, so the two do
            // not compete for the same question.
            test::ModalWatcher no(QMessageBox::No);
            clickCell(receipts(), 0, 0);
            clickCell(receipts(), 0, 6);
            QCOMPARE(no.messages, QStringList());
            clickCell(receipts(), 0, 7);
            // The question may open only after the click has returned, so the check is repeated
            // until it arrives.
            QTRY_COMPARE(no.messages.size(), 1);
            QVERIFY(no.messages[0].contains(QStringLiteral("„ლუდი“, რაოდენობა 4")));
            QVERIFY(no.messages[0].contains(QStringLiteral("აგრო")));
        }
        QCOMPARE(receipts()->rowCount(), 2);
        QCOMPARE(child<QLabel>(page, "DBText2")->text(), QStringLiteral("11"));
        QCOMPARE(stockOf(2), 5.0);
        QCOMPARE(debt(), 11.0);

        // The beer was sold meanwhile: its stock goes below zero.
        test::ModalWatcher watcher(QMessageBox::Yes);
        // The stock is changed behind the page's back. The deletion has to subtract from the
        // database value, 1 - 4 = -3, and not from the 5 that the page last read.
        test::exec(*d, QStringLiteral("UPDATE kerdzebi SET raodenoba = 1 WHERE ID = 2"));
        clickCell(receipts(), 0, 7);
        // Each confirmed deletion brings two messages: the question, then the one naming supplier
        // and document.
        QTRY_COMPARE(watcher.messages.size(), 2);
        QCOMPARE(watcher.messages[1], QStringLiteral("1 - აგრო - A-1"));
        QCOMPARE(stockOf(2), -3.0);
        // The debt falls by the deleted receipt's 4 × 2, from 11 to 3.
        QCOMPARE(debt(), 3.0);
        QCOMPARE(receipts()->rowCount(), 1);
        QCOMPARE(child<QLabel>(page, "DBText2")->text(), QStringLiteral("3"));
        clickCell(receipts(), 0, 7);
        QTRY_COMPARE(watcher.messages.size(), 4);
        // The debt row stays when its last receipt is gone, with the amount at 0. The cheese is
        // back at its seeded 10.
        QCOMPARE(debtRows(), 1);
        QCOMPARE(debt(), 0.0);
        QCOMPARE(stockOf(1), 10.0);
        QCOMPARE(receipts()->rowCount(), 0);
    }
};

// The page is made of widgets, so the test program needs a QApplication and not just a core
// application.
VELMORA_DB_TEST_MAIN_APP(ReceivingPageTest, QApplication)
#include "tst_receivingpage.moc"
