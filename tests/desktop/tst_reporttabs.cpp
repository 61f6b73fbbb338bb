// The receipts, warehouse and deletions tabs of the reports page, offscreen, on the engine
// under test: what each tab shows after the tab switch, its searches, a grid that reads its
// rows as it is scrolled, and the exports against a real, headless office.
#include "dates.h"
#include "daybox.h"
#include "mainwindow.h"
#include "numbers.h"
#include "reportgrid.h"
#include "scratchdb.h"
#include "sheet.h"
#include "sheetreadback.h"
#include "spreadsheets.h"
#include "widgettest.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

// The values are tab positions in PageControl2 and also indexes into the names array in open, so a
// moved tab has to be changed in both places.
enum Tab { receiptsTab = 1, warehouseTab = 2, deletionsTab = 4 };

// Gives a date and time as SQL text, relative to today: day(-1, "10:00:00") is yesterday at ten.
// Without a time it means midnight, which makes the day's receipts equal in time.
QString day(int offset, const QString& time = QStringLiteral("00:00:00")) {
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

// A number as the footers show it, written with a full stop here.
QString shown(const char* number) {
    // Expected numbers are kept as text, so a test compares the exact digits shown and rounding in
    // a double cannot hide a difference.
    return QString::fromLatin1(number).replace(u'.', numbers::decimalPoint());
}

// Builds one row of values for insertReceipts. The parameters start with the quantity, while the
// columns want purchase, sale and then quantity, and the numbered places do the reordering:
// receipt(1.5, 2.35, 5.5, …) gives 2.35, 5.5, 1.5. The texts go in as they are, so they must hold
// no quote or percent sign.
QString receipt(double quantity, double purchase, double sale, const QString& supplier,
                const QString& document, const QString& when, const QString& name) {
    // arg() writes a double with a full stop unless the place is marked %L, so the SQL stays valid
    // in any locale. Every receipt refers to item 1 whatever its name, so the names the tests
    // expect are those stored in the receipts.
    return QStringLiteral("(1, '%1', %2, %3, %4, '100', '%5', '%6', '%7')")
        .arg(name)
        .arg(purchase)
        .arg(sale)
        .arg(quantity)
        .arg(supplier, document, when);
}

// Inserts all rows in one statement, so the list must not be empty. Their order counts: among
// receipts of the same time, the tests expect the last one inserted first.
void insertReceipts(db::Db& d, const QStringList& rows) {
    test::exec(d, QStringLiteral("INSERT INTO migeba (ID_DAS, Dasaxeleba, asagebi, gasayidi, "
                                 "raodenoba, momwSN, momwFN, sab_n, tarigi) VALUES ") +
                      rows.join(u','));
}

// Three tables; four items of three types, two from one supplier and one without any; receipts of
// yesterday and today; deletion log rows from two days ago to today.
void seed(db::Db& d) {
    // The deletions tab offers one entry per table, so this is where its list of 1, 2 and 3 comes
    // from.
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 3"));
    test::exec(
        d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba, "
                          "momwodebeli) VALUES ('ყველი', 1.25, 3, 'პროდუქტი', 10, 'აგრო'), "
                          "('ლუდი', 2, 5.5, 'სასმელები', 3, 'აგრო'), "
                          "('ლიმონათი', 1.5, 4, 'სასმელები', 2, 'ვიტა'), "
                          "('ლავაში', 0.5, 1, 'პური', 7, NULL)"));
    // Only the first receipt is yesterday's. Document 7 belongs to two of today's receipts, so a
    // search for it has something to find and something to leave out.
    insertReceipts(d, {receipt(4, 1, 1, QStringLiteral("აგრო"), QStringLiteral("5"), day(-1),
                               QStringLiteral("ყველი")),
                       receipt(1.5, 2.35, 5.5, QStringLiteral("აგრო"), QStringLiteral("7"), day(0),
                               QStringLiteral("ლუდი")),
                       receipt(3, 0.1, 0.2, QStringLiteral("ვიტა"), QStringLiteral("8"), day(0),
                               QStringLiteral("ლიმონათი")),
                       receipt(2, 1.25, 3, QStringLiteral("აგრო"), QStringLiteral("7"), day(0),
                               QStringLiteral("ყველი"))});
    // The order numbers 4 to 7 differ, so a result can be checked by that column alone. The row at
    // 23:59 today is there to show that the last day counts to its end.
    const struct {
        int table, order;
        QString when, operation;
    } log[] = {{1, 4, day(-2, QStringLiteral("18:00:00")), QStringLiteral("წაშლა")},
               {1, 5, day(-1, QStringLiteral("10:00:00")), QStringLiteral("შემცირდა")},
               {2, 6, day(0, QStringLiteral("09:30:00")), QStringLiteral("წაშლა")},
               {1, 7, day(0, QStringLiteral("23:59:00")), QStringLiteral("გაიზარდა")}};
    for (const auto& row : log)
        test::exec(d, QStringLiteral("INSERT INTO DELS (KERid, RAODENOBA, MAGIDA, SHEKVETISN, "
                                     "TARIGI, RAQNA, das) VALUES (2, 1.5, %1, %2, '%3', '%4', "
                                     "'ლუდი')")
                          .arg(row.table)
                          .arg(row.order)
                          .arg(row.when, row.operation));
}

} // namespace

// Each test starts from a new database and window, opens its tab through open, and compares the
// grid's model with figures worked out from seed. Most checks read the model's display text; the
// exports compare the raw values in the workbook.
class ReportTabsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    // Belongs to the window held by desk, so it is valid only between init and cleanup.
    QWidget* reports = nullptr;

    // Shows the reports page and then the tab; the tab switch prepares it.
    QWidget* open(Tab tab) {
        // Both switches prepare something only when the index really changes. To see a tab
        // prepared a second time, a test has to open another one in between.
        child<QTabWidget>(desk->window(), "PageControl1")->setCurrentIndex(2);
        child<QTabWidget>(reports, "PageControl2")->setCurrentIndex(tab);
        // The position in this array is the tab's index: 1 gives TabSheet6, 2 gives TabSheet7 and
        // 4 gives TabSheet9.
        static const char* const names[] = {"TabSheet4", "TabSheet6", "TabSheet7", "TabSheet8",
                                            "TabSheet9"};
        return child<QWidget>(reports, names[tab]);
    }
    static QTableView* grid(QWidget* tab, const char* name) { return child<QTableView>(tab, name); }
    static QString text(QTableView* g, int row, int column) {
        return g->model()->index(row, column).data().toString();
    }
    // Counts only the rows the model has read so far, so for a long result it gives the pages
    // fetched and not the whole.
    static QStringList column(QTableView* g, int c) {
        QStringList texts;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            texts << text(g, r, c);
        return texts;
    }
    // Types `text` key by key (letters beyond ASCII as well).
    static void type(QWidget* w, const QString& text) {
        // QTest's keyClicks is built around single-byte characters. Here each letter travels as
        // the text of the key event, which is what a line edit inserts.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                                Qt::NoModifier);
    }
    static QStringList items(QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

private Q_SLOTS:
    void initTestCase() { test::patientOffice(); }
    void init() {
        // The window is built on the seeded database, so rows that a test adds later show up only
        // once a tab reads them.
        desk = std::make_unique<test::SeededDesk>(seed);
        desk->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(desk->window()));
        reports = child<QWidget>(desk->window(), "tabsheet2");
    }
    void cleanup() { desk.reset(); }

    // All boxes empty and both days today: today's receipts, newest first, the totals the
    // sums of the value columns; a supplier typed with spaces around it is still found.
    void receipts() {
        QWidget* tab = open(receiptsTab);
        auto* supplier = child<QComboBox>(tab, "ComboBox5");
        // Three receipts name the first supplier, yet it is listed once.
        QCOMPARE(items(supplier), (QStringList{QStringLiteral("აგრო"), QStringLiteral("ვიტა")}));
        QVERIFY(supplier->currentText().isEmpty());
        QCOMPARE(child<desktop::DayBox>(tab, "DateTimePicker4")->date(), QDate::currentDate());
        QCOMPARE(child<desktop::DayBox>(tab, "DateTimePicker5")->date(), QDate::currentDate());
        QVERIFY(child<QPushButton>(tab, "Button11")->isHidden());
        QTableView* g = grid(tab, "DBGrid6");
        // Preparing this tab fills the boxes but does not search, unlike the warehouse tab.
        QCOMPARE(g->model()->rowCount(), 0); // no search yet
        QCOMPARE(g->columnWidth(1), 100);
        // The name column takes what the other columns leave, but at least 100: a grid 1000 wide
        // gives it 150, and one 900 wide gives it 100 and not 50.
        QCOMPARE(g->columnWidth(0), std::max(g->width() - 850, 100));

        auto* search = child<QPushButton>(tab, "Button10");
        search->click();
        // All three receipts are from midnight today, so the order is the reverse of their
        // insertion.
        QCOMPARE(column(g, 0), (QStringList{QStringLiteral("ყველი"), QStringLiteral("ლიმონათი"),
                                            QStringLiteral("ლუდი")}));
        // 2 × 1.25, 3 × 0.1, 1.5 × 2.35; 2 × 3, 3 × 0.2, 1.5 × 5.5
        QCOMPARE(column(g, 4), (QStringList{shown("2.5"), shown("0.3"), shown("3.525")}));
        QCOMPARE(column(g, 5), (QStringList{QStringLiteral("6"), shown("0.6"), shown("8.25")}));
        QCOMPARE(text(g, 0, 8), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        // 2.5 + 0.3 + 3.525 = 6.325 for the purchases, and 6 + 0.6 + 8.25 = 14.85 for the sales.
        QCOMPARE(child<QLabel>(tab, "DBText6")->text(), shown("6.325"));
        QCOMPARE(child<QLabel>(tab, "DBText7")->text(), shown("14.85"));

        supplier->setEditText(QStringLiteral("  აგრო "));
        child<QLineEdit>(tab, "Edit11")->setText(QStringLiteral(" 7"));
        search->click();
        // The document number is typed with a space too. Supplier and document must both match,
        // which leaves 2.5 + 3.525 = 6.025.
        QCOMPARE(column(g, 0), (QStringList{QStringLiteral("ყველი"), QStringLiteral("ლუდი")}));
        QCOMPARE(child<QLabel>(tab, "DBText6")->text(), shown("6.025"));

        // From yesterday: yesterday's receipt comes last.
        child<desktop::DayBox>(tab, "DateTimePicker4")->setDate(QDate::currentDate().addDays(-1));
        child<QLineEdit>(tab, "Edit11")->clear();
        search->click();
        // The supplier is still typed in, so these are its three receipts. The other supplier's
        // receipt of today stays out, and the quantity of 4 marks yesterday's.
        QCOMPARE(g->model()->rowCount(), 3);
        QCOMPARE(text(g, 2, 1), QStringLiteral("4"));

        // Shown again: boxes emptied, the rows of the last search kept.
        open(warehouseTab);
        open(receiptsTab);
        QVERIFY(supplier->currentText().isEmpty());
        QCOMPARE(child<desktop::DayBox>(tab, "DateTimePicker4")->date(), QDate::currentDate());
        // Three rows are the result of the earlier search. Today alone with empty boxes would also
        // give three, but preparing the tab is not meant to search at all.
        QCOMPARE(g->model()->rowCount(), 3);
    }

    // The warehouse searches at every change, the supplier as typed (spaces matter); the
    // type list's empty entry lists every type again.
    void warehouse() {
        QWidget* tab = open(warehouseTab);
        QTableView* g = grid(tab, "DBGrid7");
        auto* name = child<QLineEdit>(tab, "LabeledEdit3");
        auto* types = child<QComboBox>(tab, "ComboBox7");
        auto* supplier = child<QComboBox>(tab, "ComboBox1");
        // The empty entry comes first, then the three types in alphabetical order, so index 3
        // below means the drinks.
        QCOMPARE(items(types), (QStringList{QString(), QStringLiteral("პროდუქტი"),
                                            QStringLiteral("პური"), QStringLiteral("სასმელები")}));
        // The item without a supplier adds no entry to this list.
        QCOMPARE(items(supplier), (QStringList{QStringLiteral("აგრო"), QStringLiteral("ვიტა")}));
        QVERIFY(child<QPushButton>(tab, "Button13")->isHidden());
        // The whole stock is there without a click on the search button.
        QCOMPARE(g->model()->rowCount(), 4);
        QCOMPARE(g->columnWidth(0), std::max(g->width() - 750, 100));
        // ლუდი: 3 × 5.5 and 3 × 2
        QCOMPARE(text(g, 1, 6), shown("16.5"));
        QCOMPARE(text(g, 1, 7), QStringLiteral("6"));

        // The letter matches three names. The second key narrows them to one, and the backspace
        // must widen the list again, which shows that a search runs on removal as well.
        type(name, QStringLiteral("ლ"));
        QCOMPARE(column(g, 0), (QStringList{QStringLiteral("ლუდი"), QStringLiteral("ლიმონათი"),
                                            QStringLiteral("ლავაში")}));
        type(name, QStringLiteral("ი"));
        QCOMPARE(column(g, 0), QStringList{QStringLiteral("ლიმონათი")});
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(g->model()->rowCount(), 3);

        types->setCurrentIndex(3);
        QCOMPARE(column(g, 0), (QStringList{QStringLiteral("ლუდი"), QStringLiteral("ლიმონათი")}));
        supplier->setEditText(QStringLiteral("ვიტა"));
        QCOMPARE(column(g, 0), QStringList{QStringLiteral("ლიმონათი")});
        // Unlike on the receipts tab, the spaces are not trimmed, so nothing matches.
        supplier->setEditText(QStringLiteral(" ვიტა "));
        QCOMPARE(g->model()->rowCount(), 0);
        supplier->setEditText(QString());
        types->setCurrentIndex(0);
        // The letter is still in the name box, so three of the four items are listed. One of them
        // has no supplier at all, so an empty supplier box must not filter out NULL.
        QCOMPARE(g->model()->rowCount(), 3);

        // Shown again: boxes and lists read anew, the whole stock.
        open(receiptsTab);
        open(warehouseTab);
        QVERIFY(name->text().isEmpty());
        // Still four entries: the lists are replaced when the tab is shown again, not added to.
        QCOMPARE(types->count(), 4);
        QCOMPARE(g->model()->rowCount(), 4);
    }

    // The log from yesterday to tomorrow when shown; the last day is included; table and
    // order boxes select their rows.
    void deletions() {
        QWidget* tab = open(deletionsTab);
        auto* first = child<desktop::DayBox>(tab, "DateTimePicker6");
        auto* last = child<desktop::DayBox>(tab, "DateTimePicker7");
        auto* table = child<QComboBox>(tab, "ComboBox9");
        auto* order = child<QLineEdit>(tab, "LabeledEdit6");
        QTableView* g = grid(tab, "DBGrid9");
        const QDate today = QDate::currentDate();
        QCOMPARE(first->date(), today.addDays(-1));
        // The last day starts at tomorrow, so entries made today are inside the range whatever
        // their time.
        QCOMPARE(last->date(), today.addDays(1));
        QCOMPARE(items(table), (QStringList{"1", "2", "3"}));
        QVERIFY(table->currentText().isEmpty());
        QVERIFY(child<QPushButton>(tab, "Button17")->isHidden());
        QCOMPARE(g->columnWidth(5), 200);
        QCOMPARE(g->model()->rowCount(), 0); // no search yet

        // Days are offsets from today, and the orders are listed oldest first. The range from
        // today to today must still hold order 7 at 23:59. The last case asks for table 2 and
        // order 7, which belongs to table 1: both boxes have to match, so it finds nothing.
        const struct {
            int first, last;
            const char* table;
            const char* order;
            QStringList orders;
        } cases[] = {
            {-1, 1, "", "", {"5", "6", "7"}},
            {0, 0, "", "", {"6", "7"}},
            {-2, 0, "1", "", {"4", "5", "7"}},
            {-2, 0, "", "6", {"6"}},
            {-2, 0, "2", "7", {}},
        };
        auto* search = child<QPushButton>(tab, "Button16");
        for (const auto& c : cases) {
            first->setDate(today.addDays(c.first));
            last->setDate(today.addDays(c.last));
            table->setEditText(QString::fromLatin1(c.table));
            order->setText(QString::fromLatin1(c.order));
            search->click();
            QCOMPARE(column(g, 4), c.orders);
        }
        // The last day is still today from the final case, so the first row is order 6, the entry
        // of 09:30.
        first->setDate(today);
        table->setEditText(QString());
        order->clear();
        search->click();
        QCOMPARE(text(g, 0, 0), QStringLiteral("ლუდი"));
        QCOMPARE(text(g, 0, 1), shown("1.5"));
        QCOMPARE(text(g, 0, 2), QStringLiteral("წაშლა"));
        QCOMPARE(text(g, 0, 3), QStringLiteral("2"));
        // The time is shown without its seconds.
        QCOMPARE(text(g, 0, 5),
                 today.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 09:30"));
    }

    // A grid holds the first page at once and reads the rest as it is scrolled to; the
    // totals count every row from the start.
    void readsAsScrolled() {
        QStringList rows;
        // The supplier is one that seed does not use, so a search for it finds exactly these rows.
        // With quantity 1 and price i, the purchase total is 250 × 251 / 2 = 31375, and the
        // document number tells the rows apart.
        for (int i = 1; i <= 250; ++i)
            rows << receipt(1, i, 0, QStringLiteral("ბაზა"), QString::number(i), day(0),
                            QStringLiteral("ნივთი %1").arg(i));
        insertReceipts(desk->db(), rows);
        QWidget* tab = open(receiptsTab);
        child<QComboBox>(tab, "ComboBox5")->setEditText(QStringLiteral("ბაზა"));
        child<QPushButton>(tab, "Button10")->click();
        QTableView* g = grid(tab, "DBGrid6");
        // rowCount alone cannot tell a finished model from one that has more to read, so the test
        // also asks canFetchMore. The constant firstPage is reached through the same type.
        auto* model = static_cast<desktop::ReportModel*>(g->model());
        QCOMPARE(model->rowCount(), desktop::ReportModel::firstPage);
        QVERIFY(model->canFetchMore({}));
        // Checked before any scrolling: the total is complete while the grid still holds only its
        // first page.
        QCOMPARE(child<QLabel>(tab, "DBText6")->text(), QStringLiteral("31375")); // 1 + … + 250

        // The limit of ten rounds turns a model that keeps promising more rows into a failed row
        // count below and not an endless loop.
        for (int i = 0; i < 10 && model->canFetchMore({}); ++i) {
            g->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QCOMPARE(model->rowCount(), 250);
        QVERIFY(!model->canFetchMore({}));
        // Newest first, each once.
        for (int r = 0; r < 250; ++r)
            QCOMPARE(text(g, r, 7), QString::number(250 - r));
    }

    // Each tab's grid in a workbook from the installation's template: the title in A1, the
    // column titles in row 3 from B, the first row's raw values in row 4.
    void exports() {
        // The templates are looked up from the folder of the test program, so they have to be in
        // place there before the test runs.
        const QString bin = QCoreApplication::applicationDirPath();
        const QDate today = QDate::currentDate();
        struct Export {
            Tab tab;
            const char* grid;
            const char* search;
            QString title, templateName;
            QStringList titles;
            QVariantList firstRow;
        };
        // The first rows follow from seed and from the boxes as the tab prepares them. For the
        // warehouse 10 × 3 = 30 and 10 × 1.25 = 12.5. The deletions start from yesterday, so their
        // first row is order 5 and not order 4. One title appears twice for the receipts, over the
        // sale price and over the sale total.
        const Export exports[] = {
            {receiptsTab,
             "DBGrid6",
             "Button10",
             QStringLiteral("მიღება"),
             QStringLiteral("R_migeba"),
             {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"), QStringLiteral("ა.ფასი"),
              QStringLiteral("გ.ფასი"), QStringLiteral("შ.ფასი"), QStringLiteral("გ.ფასი"),
              QStringLiteral("მომწოდებელი"), QStringLiteral("საბ.ნ"), QStringLiteral("თარიღი")},
             {QStringLiteral("ყველი"), 2.0, 1.25, 3.0, 2.5, 6.0, QStringLiteral("აგრო"),
              QStringLiteral("7"), today}},
            {warehouseTab,
             "DBGrid7",
             "Button12",
             QStringLiteral("საწყობი"),
             QStringLiteral("R_sawyobi"),
             {QStringLiteral("დასახელება"), QStringLiteral("შეს. ფასი"),
              QStringLiteral("გას. ფასი"), QStringLiteral("ტიპი"), QStringLiteral("რაოდენობა"),
              QStringLiteral("მომწოდებელი"), QStringLiteral("სულ.გას"), QStringLiteral("სულ.შეს")},
             {QStringLiteral("ყველი"), 1.25, 3.0, QStringLiteral("პროდუქტი"), 10.0,
              QStringLiteral("აგრო"), 30.0, 12.5}},
            {deletionsTab,
             "DBGrid9",
             "Button16",
             QStringLiteral("წაშლილები"),
             QStringLiteral("R_washlilebi"),
             {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"), QStringLiteral("ოპერაცია"),
              QStringLiteral("მაგიდა"), QStringLiteral("შეკვეთა"), QStringLiteral("თარიღი")},
             {QStringLiteral("ლუდი"), 1.5, QStringLiteral("შემცირდა"), 1.0, 5.0,
              QDateTime(today.addDays(-1), QTime(10, 0))}},
        };
        for (const Export& e : exports) {
            QWidget* tab = open(e.tab);
            child<QPushButton>(tab, e.search)->click();
            QTableView* g = grid(tab, e.grid);
            // With an empty grid there would be no first row to compare in row 4.
            QVERIFY(g->model()->rowCount() > 0);
            const QString path = desktop::exportTemplate(bin, e.templateName);
            // An empty path means that no template was found. The name is printed so the failure
            // says which one.
            QVERIFY2(!path.isEmpty(), qPrintable(e.templateName));
            const std::unique_ptr<sheet::Workbook> workbook =
                desktop::exportGrid(e.title, path, *g->model());
            QCOMPARE(sheet::ReadBack::value(*workbook, QStringLiteral("A1")), QVariant(e.title));
            // Runs one column past the titles on purpose. The nine receipt columns fill B to J,
            // and the extra round looks at K.
            for (int c = 0; c <= int(e.titles.size()); ++c) {
                const QString letter(QChar(u'B' + c));
                const QVariant title = sheet::ReadBack::value(*workbook, letter + u'3');
                const QVariant value = sheet::ReadBack::value(*workbook, letter + u'4');
                if (c == int(e.titles.size())) { // nothing beyond the grid's columns
                    // An untouched cell may read back as null or as an empty text, so both are
                    // accepted.
                    QVERIFY(title.isNull() || title.toString().isEmpty());
                    QVERIFY(value.isNull() || value.toString().isEmpty());
                    continue;
                }
                QCOMPARE(title.toString(), e.titles[c]);
                const QVariant expected = e.firstRow[c];
                // Dates are converted before comparing, so the check does not depend on which date
                // type the cell is read back as. The remaining values are compared as they are,
                // which makes a number exported as text stand out.
                if (expected.typeId() == QMetaType::QDate)
                    QCOMPARE(value.toDate(), expected.toDate());
                else if (expected.typeId() == QMetaType::QDateTime)
                    QCOMPARE(value.toDateTime(), expected.toDateTime());
                else
                    QCOMPARE(value, expected);
            }
            // Each workbook is closed before the next tab is exported, so the three exports do not
            // overlap.
            workbook->close();
        }
    }
};

// Grids, boxes and tabs are widgets, so this test too is started with a QApplication.
VELMORA_DB_TEST_MAIN_APP(ReportTabsTest, QApplication)
#include "tst_reporttabs.moc"
