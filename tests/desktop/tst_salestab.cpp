// The reports page and its sales tab, offscreen, on the engine under test: entering the page,
// the footer of a search, a grid that reads its rows as they are needed, the dish
// suggestions and the export read back from the written workbook.
#include "daybox.h"
#include "mainwindow.h"
#include "numbers.h"
#include "reportgrid.h"
#include "reportspage.h"
#include "salestab.h"
#include "scratchdb.h"
#include "sheet.h"
#include "sheetreadback.h"
#include "spreadsheets.h"
#include "widgettest.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
}

void line(db::Db& d, int usernum, int table, double quantity, double price, double percent,
          const QString& name = QStringLiteral("მწვადი")) {
    test::exec(d, QStringLiteral("INSERT INTO Shekvetebi (USERNUM, TableNum, OFFICIANT, Kerdzi_N, "
                                 "Kerdzi_DAS, Raodenoba, AFASI, GFASI, momsaxureoba, STATUSI, "
                                 "Tarigi) VALUES (%1, %2, 'ნინო', 1, '%6', %3, 1.25, %4, %5, 1, "
                                 "'%7')")
                      .arg(usernum)
                      .arg(table)
                      .arg(quantity)
                      .arg(price)
                      .arg(percent)
                      .arg(name, today()));
}

void seed(db::Db& d) {
    test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, "
                                 "raodenoba) VALUES ('მწვადი', 1.25, 20, 'ცხელი', 7.5), "
                                 "('ხაჭაპური', 3, 12, 'ცხელი', 4), ('ხინკალი', 0.5, 1, 'ცხელი', 90)"));
    // Waiters active and passive.
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნინო', 'აქტიური'), ('ლევანი', 'პასიური')"));
    // Two orders, 3 + 2 lines, 100 without service and 118 with it; order 7 on credit for 50;
    // a supplier's document numbered 8 is no client debt.
    line(d, 7, 3, 1, 40, 18);
    line(d, 7, 3, 0.5, 40, 18);
    line(d, 7, 3, 2, 10, 18);
    line(d, 8, 5, 1, 15, 18);
    line(d, 8, 5, 1, 5, 18);
    test::exec(d, QStringLiteral("INSERT INTO nisiebi (FN, whois, nisia, USERNUM, tarigi) VALUES "
                                 "('ნინო', 'კლიენტი', 50, '7', '%1'), "
                                 "('აგრო', 'მომწოდებელი', 999, '8', '%1')")
                      .arg(today()));
}

} // namespace

class SalesTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;

    QWidget* window() { return desk->window(); }
    QString text(const char* name) { return child<QLabel>(window(), name)->text(); }
    QTableView* grid() { return child<QTableView>(window(), "DBGrid2"); }
    void enterReports() {
        child<QTabWidget>(window(), "PageControl1")->setCurrentIndex(2);
    }
    void search() { child<QPushButton>(window(), "Button7")->click(); }

private slots:
    void initTestCase() { test::patientOffice(); }

    void init() { desk = std::make_unique<test::SeededDesk>(seed); }
    void cleanup() { desk.reset(); }

    // Entering the page shows the sales tab with both days today and the design's widths,
    // whatever was chosen before; no search runs.
    void enteringThePage() {
        window()->resize(1200, 700);
        window()->show();
        auto* tabs = child<QTabWidget>(window(), "PageControl2");
        tabs->setCurrentIndex(2);
        child<desktop::DayBox>(window(), "DateTimePicker1")->setDate(QDate(2020, 1, 1));
        child<desktop::DayBox>(window(), "DateTimePicker2")->setDate(QDate(2020, 1, 2));
        enterReports();
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(4), QStringLiteral("წაშლები"));
        QCOMPARE(child<desktop::DayBox>(window(), "DateTimePicker1")->date(), QDate::currentDate());
        QCOMPARE(child<desktop::DayBox>(window(), "DateTimePicker2")->date(), QDate::currentDate());
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:"));
        QHeaderView* header = grid()->horizontalHeader();
        QCOMPARE(header->sectionSize(0), 100);
        QCOMPARE(header->sectionSize(1), (grid()->width() - 750) / 2);
        QCOMPARE(header->sectionSize(2), (grid()->width() - 750) / 2);
        QCOMPARE(header->sectionSize(8), 100);
        // Every waiter and every table are in the filter's lists.
        QCOMPARE(child<QComboBox>(window(), "mycom")->count(), 2);
        QCOMPARE(child<QComboBox>(window(), "mycom")->itemText(1), QStringLiteral("ლევანი"));
        QCOMPARE(child<QComboBox>(window(), "ComboBox2")->count(),
                 test::count(desk->db(), QStringLiteral("SELECT COUNT(*) FROM busytable")));
    }

    // Every date box of the desk is the one date box. A day typed into it is what the search
    // reads; a day that does not exist is told, and nothing is searched.
    void typedDays() {
        QCOMPARE(window()->findChildren<QDateTimeEdit*>().size(), 0);
        for (int i = 1; i <= 7; ++i) {
            const QString name = QStringLiteral("DateTimePicker%1").arg(i);
            QVERIFY2(qobject_cast<desktop::DayBox*>(window()->findChild<QWidget*>(name)),
                     qPrintable(name));
        }
        enterReports();
        auto* last = child<desktop::DayBox>(window(), "DateTimePicker2");
        const QDate today = QDate::currentDate();
        last->selectAll();
        QTest::keyClicks(last, today.addDays(-1).toString(QStringLiteral("ddMMyyyy")));
        search();
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:0"));

        last->selectAll();
        QTest::keyClicks(last, today.toString(QStringLiteral("dd.MM.yyyy")));
        search();
        QCOMPARE(grid()->model()->rowCount(), 5);

        last->selectAll();
        QTest::keyClicks(last, QStringLiteral("31.02.2026"));
        child<QLineEdit>(window(), "LabeledEdit1")->setText(QStringLiteral("8"));
        test::ModalWatcher answers;
        search();
        QCOMPARE(answers.messages,
                 QStringList{desktop::DayBox::wrongDayMessage(QStringLiteral("31.02.2026"), today)});
        QCOMPARE(last->date(), today);
        QCOMPARE(grid()->model()->rowCount(), 5);
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:2"));
    }

    // The footer: quantity, tables, cost, sales with and without service, the service, the
    // client's debt and the cash, in the system's number format.
    void footer() {
        enterReports();
        search();
        QCOMPARE(grid()->model()->rowCount(), 5);
        QCOMPARE(text("DBText8"), QStringLiteral("5.5").replace(u'.', numbers::decimalPoint()));
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:2"));
        QCOMPARE(text("DBText4"), QStringLiteral("6.875").replace(u'.', numbers::decimalPoint()));
        QCOMPARE(text("DBText12"), QStringLiteral("118"));
        QCOMPARE(text("DBText5"), QStringLiteral("100"));
        QCOMPARE(text("Label29"), QStringLiteral("=18"));
        QCOMPARE(text("Label27"), QStringLiteral("კონსიგნაცია:50"));
        QCOMPARE(text("Label28"), QStringLiteral("cash:68"));
        // The first line: order, dish, waiter, table, stock, quantity, cost, price with service.
        const QStringList shown = [this] {
            QStringList cells;
            for (int c = 0; c < 9; ++c)
                cells << grid()->model()->index(0, c).data().toString();
            return cells;
        }();
        QCOMPARE(shown, (QStringList{QStringLiteral("7"), QStringLiteral("მწვადი"),
                                     QStringLiteral("ნინო"), QStringLiteral("3"),
                                     QStringLiteral("7.5").replace(u'.', numbers::decimalPoint()),
                                     QStringLiteral("1"),
                                     QStringLiteral("1.25").replace(u'.', numbers::decimalPoint()),
                                     QStringLiteral("47.2").replace(u'.', numbers::decimalPoint()),
                                     QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))}));

        // An order number narrows everything, the footer included.
        child<QLineEdit>(window(), "LabeledEdit1")->setText(QStringLiteral("8"));
        search();
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:1"));
        QCOMPARE(text("Label27"), QStringLiteral("კონსიგნაცია:0"));
        QCOMPARE(text("DBText5"), QStringLiteral("20"));
    }

    // A long report shows its first rows at once and reads the others as they are needed;
    // the export reads them all.
    void readsRowsAsNeeded() {
        for (int i = 0; i < 230; ++i)
            line(desk->db(), 100 + i, 1, 1, 2, 0);
        enterReports();
        search();
        QAbstractItemModel* model = grid()->model();
        QCOMPARE(model->rowCount(), desktop::ReportModel::firstPage);
        QVERIFY(model->canFetchMore(QModelIndex()));
        grid()->scrollToBottom();
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
        QCOMPARE(model->rowCount(), 235);
        QCOMPARE(model->index(234, 0).data().toString(), QStringLiteral("329"));
        QCOMPARE(text("Label25"), QStringLiteral("მაგიდის რაოდენ:232"));
    }

    // Typing into the dish box adds the first dish beginning with the text to its list,
    // leaving the text as typed.
    void dishSuggestions() {
        enterReports();
        auto* dish = child<QComboBox>(window(), "ComboBox6");
        dish->lineEdit()->insert(QStringLiteral("ხ"));
        dish->lineEdit()->insert(QStringLiteral("ა"));
        QCOMPARE(dish->currentText(), QStringLiteral("ხა"));
        QVERIFY(dish->findText(QStringLiteral("ხაჭაპური")) >= 0);
        search();
        QCOMPARE(grid()->model()->rowCount(), 0);
        dish->setEditText(QStringLiteral("მწვადი"));
        search();
        QCOMPARE(grid()->model()->rowCount(), 5);
    }

    // The export: A1 the title, row 3 the column titles, row 4 the first line's raw values.
    void exportReadBack() {
        enterReports();
        search();
        const QString path =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("R_realizacia.xls"));
        const std::unique_ptr<sheet::Workbook> book =
            desktop::exportGrid(QStringLiteral("რეალიზაცია"), path, *grid()->model());
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("A1")),
                 QVariant(QStringLiteral("რეალიზაცია")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B3")),
                 QVariant(QStringLiteral("შეკვეთის №")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("J3")),
                 QVariant(QStringLiteral("თარიღი")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B4")).toDouble(), 7.0);
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("C4")),
                 QVariant(QStringLiteral("მწვადი")));
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("I4")).toDouble(), 47.2);
        QCOMPARE(sheet::ReadBack::value(*book, QStringLiteral("B8")).toDouble(), 8.0);
        QVERIFY(sheet::ReadBack::value(*book, QStringLiteral("B9")).toString().isEmpty());
        book->close();
    }
};

VELMORA_DB_TEST_MAIN_APP(SalesTabTest, QApplication)
#include "tst_salestab.moc"
