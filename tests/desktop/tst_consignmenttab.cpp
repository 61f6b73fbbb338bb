// The consignment tab of the reports, offscreen, on the engine under test: the lists of one
// kind with their totals, deleting a debt, typing over its paid amount in the grid, and the
// export of the grid.
#include "billing.h"
#include "debts.h"
#include "receiving.h"
#include "scratchdb.h"
#include "sheet.h"
#include "sheetreadback.h"
#include "spreadsheets.h"
#include "widgettest.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

// Supplier debts of two documents numbered 7 and one numbered 17, and a client's debt;
// oldest first.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("INSERT INTO nisiebi (whois, FN, USERNUM, nisia, tarigi) VALUES "
                                 "('%1', 'აგრო', '7', 100, '2026-12-01 00:00:00'), "
                                 "('%1', 'აგროსერვისი', '17', 50.25, '2026-12-02 00:00:00'), "
                                 "('%2', 'ნიკა', '12', 30, '2026-12-03 00:00:00'), "
                                 "('%1', 'ბაზარი', '7', 5, '2026-12-04 00:00:00')")
                      .arg(receiving::supplierDebtor, billing::clientDebtor));
}

} // namespace

class ConsignmentTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    db::Db* d = nullptr;
    QWidget* tab = nullptr;

    QTableView* grid() { return child<QTableView>(tab, "DBGrid8"); }
    QString cell(int row, int column) {
        return grid()->model()->index(row, column).data().toString();
    }
    QStringList names() {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << cell(r, 0);
        return out;
    }
    QString total(const char* name) { return child<QLabel>(tab, name)->text(); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(tab, name); }
    int rowOf(const QString& name) { return int(names().indexOf(name)); }

    void clickCell(int row, int column) {
        const QModelIndex at = grid()->model()->index(row, column);
        grid()->scrollTo(at);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(at).center());
    }
    // The open editor of the grid, if any.
    QLineEdit* editor() {
        auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return e && grid()->isAncestorOf(e) ? e : nullptr;
    }
    // Clicks the paid cell of `name`'s debt, types `text` over it and presses Enter; returns
    // the messages shown.
    // Types an amount paid and presses Return; the messages shown meanwhile. When one is
    // expected it is waited for however long the machine takes.
    QStringList typePaid(const QString& name, const QString& text, bool expectMessage = false) {
        clickCell(rowOf(name), 2);
        QLineEdit* e = editor();
        if (!e)
            return {QStringLiteral("no editor")};
        e->selectAll();
        QTest::keyClicks(e, text);
        test::ModalWatcher watcher;
        QTest::keyClick(e, Qt::Key_Return);
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] { return !watcher.messages.isEmpty(); }, expectMessage ? 60000 : 50);
        return watcher.messages;
    }
    double paidOf(const QString& name) {
        return test::scalar(
            *d, QStringLiteral("SELECT shettanxa FROM nisiebi WHERE FN = '%1'").arg(name));
    }

private Q_SLOTS:
    void initTestCase() { test::patientOffice(); }
    void init() {
        desk = std::make_unique<test::SeededDesk>(seed);
        d = &desk->db();
        desktop::MainWindow* main = desk->window();
        main->showNormal();
        main->resize(1067, 540);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        child<QTabWidget>(main, "PageControl1")->setCurrentIndex(2);
        // The report tab switch prepares the tab.
        child<QTabWidget>(main, "PageControl2")->setCurrentIndex(3);
        tab = child<QWidget>(main, "TabSheet8");
    }
    void cleanup() { desk.reset(); }

    // Supplier debts newest first at the start; a name prefix, an exact number, the client
    // kind; the footer follows each list.
    void listsAndTotals() {
        QVERIFY(child<QPushButton>(tab, "Button15")->isHidden());
        QVERIFY(child<QRadioButton>(tab, "RadioButton1")->isChecked());
        QCOMPARE(names(), (QStringList{"ბაზარი", "აგროსერვისი", "აგრო"}));
        QCOMPARE(cell(1, 1), QStringLiteral("50.25"));
        QCOMPARE(cell(1, 3), QStringLiteral("17"));
        QCOMPARE(cell(1, 4), QStringLiteral("02.12.2026"));
        QCOMPARE(grid()->model()->headerData(5, Qt::Horizontal).toString(), QString());
        QCOMPARE(grid()->columnWidth(4), 100);
        QCOMPARE(grid()->columnWidth(5), 30);
        QCOMPARE(total("DBText9"), QStringLiteral("155.25"));
        QCOMPARE(total("DBText10"), QStringLiteral("0"));

        edit("LabeledEdit4")->setText(QStringLiteral("აგრო"));
        QCOMPARE(names(), (QStringList{"აგროსერვისი", "აგრო"}));
        QCOMPARE(total("DBText9"), QStringLiteral("150.25"));
        edit("LabeledEdit4")->clear();
        QTest::keyClicks(edit("LabeledEdit5"), QStringLiteral("7"));
        QCOMPARE(names(), (QStringList{"ბაზარი", "აგრო"}));
        QCOMPARE(total("DBText9"), QStringLiteral("105"));
        edit("LabeledEdit5")->clear();

        QTest::mouseClick(child<QRadioButton>(tab, "RadioButton2"), Qt::LeftButton);
        QCOMPARE(names(), QStringList{"ნიკა"});
        QCOMPARE(total("DBText9"), QStringLiteral("30"));
    }

    void deleteAsksFirst() {
        QString question;
        test::answerMessageBox(&question, QMessageBox::No);
        clickCell(rowOf(QStringLiteral("ბაზარი")), 5);
        QCOMPARE(question, QStringLiteral("ნამდვილად გსურთ ვალაის წაშლა?"));
        QCOMPARE(names().size(), 3);
        QCOMPARE(total("DBText9"), QStringLiteral("155.25"));

        test::answerMessageBox(nullptr, QMessageBox::Yes);
        clickCell(rowOf(QStringLiteral("ბაზარი")), 5);
        QCOMPARE(names(), (QStringList{"აგროსერვისი", "აგრო"}));
        QCOMPARE(total("DBText9"), QStringLiteral("150.25"));
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM nisiebi")), 3);
    }

    // Typed through the grid's own editor: 40, then 60 replaces it; the footer follows.
    void paidTypedOver() {
        QVERIFY(typePaid(QStringLiteral("აგრო"), QStringLiteral("40")).isEmpty());
        QCOMPARE(paidOf(QStringLiteral("აგრო")), 40.0);
        QCOMPARE(cell(rowOf(QStringLiteral("აგრო")), 2), QStringLiteral("40"));
        QCOMPARE(total("DBText10"), QStringLiteral("40"));
        QVERIFY(typePaid(QStringLiteral("აგრო"), QStringLiteral("60")).isEmpty());
        QCOMPARE(paidOf(QStringLiteral("აგრო")), 60.0);
        QCOMPARE(total("DBText10"), QStringLiteral("60"));
        QCOMPARE(total("DBText9"), QStringLiteral("155.25"));

        // Leaving the cell stores too.
        clickCell(rowOf(QStringLiteral("ბაზარი")), 2);
        QVERIFY(editor());
        editor()->selectAll();
        QTest::keyClicks(editor(), QStringLiteral("2,5"));
        clickCell(rowOf(QStringLiteral("აგრო")), 0);
        QTRY_COMPARE(paidOf(QStringLiteral("ბაზარი")), 2.5);
        QCOMPARE(total("DBText10"), QStringLiteral("62.5"));
    }

    void notANumberIsRefused() {
        // The key filter drops letters; two decimal marks still make no number.
        const QStringList messages =
            typePaid(QStringLiteral("აგრო"), QStringLiteral("1a.2.3"), true);
        QCOMPARE(messages, QStringList{debts::paidNotANumber});
        QCOMPARE(paidOf(QStringLiteral("აგრო")), 0.0);
        QCOMPARE(cell(rowOf(QStringLiteral("აგრო")), 2), QStringLiteral("0"));
        QCOMPARE(total("DBText10"), QStringLiteral("0"));
    }

    // Only the paid column edits; a click elsewhere switches editing off again.
    void otherColumnsDoNotEdit() {
        clickCell(rowOf(QStringLiteral("აგრო")), 1);
        QVERIFY(!editor());
        QTest::keyClicks(grid(), QStringLiteral("5"));
        QVERIFY(!editor());
        QVERIFY(!(grid()->model()->flags(grid()->model()->index(0, 2)) & Qt::ItemIsEditable));

        clickCell(rowOf(QStringLiteral("აგრო")), 2);
        QVERIFY(editor());
        QTest::keyClick(editor(), Qt::Key_Escape);
        clickCell(rowOf(QStringLiteral("აგრო")), 3);
        QVERIFY(!(grid()->model()->flags(grid()->model()->index(0, 2)) & Qt::ItemIsEditable));
        QCOMPARE(paidOf(QStringLiteral("აგრო")), 0.0);
    }

    // The export of the grid on the installation's template: the title, the titles in B3 to
    // F3 (G3, the delete mark's, empty) and the first debt's values.
    void exportedGrid() {
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("R_konsignacia.xls"));
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const std::unique_ptr<sheet::Workbook> workbook =
            desktop::exportGrid(QStringLiteral("კონსიგნაცია"), path, *grid()->model());
        const auto value = [&](const char* cell) {
            return sheet::ReadBack::value(*workbook, QString::fromLatin1(cell));
        };
        QCOMPARE(value("A1"), QVariant(QStringLiteral("კონსიგნაცია")));
        const QStringList titles{"ორგანიზაცია/სახელი", "ვალი", "გად.თანხა", "№", "თარიღი"};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(sheet::ReadBack::value(*workbook, QChar(u'B' + c) + QStringLiteral("3")),
                     QVariant(titles[c]));
        QVERIFY(value("G3").isNull());
        QCOMPARE(value("B4"), QVariant(QStringLiteral("ბაზარი")));
        QCOMPARE(value("C4"), QVariant(5.0));
        QCOMPARE(value("D4"), QVariant(0.0));
        QCOMPARE(value("E4"), QVariant(QStringLiteral("7")));
        QCOMPARE(value("F4").toDate(), QDate(2026, 12, 4));
        QVERIFY(value("G4").isNull());
        workbook->close();
    }
};

VELMORA_DB_TEST_MAIN_APP(ConsignmentTabTest, QApplication)
#include "tst_consignmenttab.moc"
