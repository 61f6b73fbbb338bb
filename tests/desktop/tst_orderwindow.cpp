// The order window and its dialogs, offscreen, on the engine under test: opening a table,
// the dish browser, adding dishes, the totals, deleting and correcting lines, moving the
// order, the prepaid amount, and following what devices change meanwhile.
#include "billing.h"
#include "db/changes.h"
#include "db/query.h"
#include "db/schema.h"
#include "desk.h"
#include "elsewhere.h"
#include "mainwindow.h"
#include "orders.h"
#include "orderwindow.h"
#include "pictures.h"
#include "scratchdb.h"
#include "settings.h"
#include "stock.h"
#include "tablemap.h"
#include "widgettest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QWindow>
#include <QtTest>

#include <map>

using namespace velmora;
using desktop::OrderWindow;
using test::child;

namespace {

// Counter at 41, 10 % service, two active waiters and a passive one, dishes of two types
// (one with a cook), eight free tables.
void seed(db::Db& d) {
    test::exec(d,
               QStringLiteral("UPDATE Parametres SET Tables = 8, inctb = 41, momsaxureoba = 10"));
    test::exec(
        d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                          "('ნიკა', 'აქტიური'), ('თამარი', 'პასიური'), ('მარიამი', 'აქტიური')"));
    test::exec(d, QStringLiteral(
                      "INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba) "
                      "VALUES ('მწვადი', 8, 15, 'ცხელი', 10), ('ხინკალი', 0.5, 1, 'ცხელი', 100), "
                      "('ლუდი', 40, 100, 'სასმელები', 50)"));
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი')"));
}

QPoint cellCentre(QTableView* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

QString cellText(QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

int rowCount(QTableView* grid) {
    return grid->model()->rowCount();
}

// A double-click on a cell as a mouse makes it: a click, then the double-click.
void doubleClickCell(QTableView* grid, int row, int column) {
    const QPoint at = cellCentre(grid, row, column);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

void setText(QWidget* dialog, const char* edit, const QString& text) {
    child<QLineEdit>(dialog, edit)->setText(text);
}

void click(QWidget* dialog, const char* button) {
    child<QPushButton>(dialog, button)->click();
}

// A sheet whose cells and copies the test keeps after the window let go of it.
class KeptSheet : public billing::Sheet {
public:
    KeptSheet(std::map<QString, QString>& cells, int& copies) : cells_(cells), copies_(copies) {}
    QString text(const QString& cell) override { return cells_[cell]; }
    void input(const QString& topLeft, const QList<QStringList>& rows) override {
        const int top = topLeft.mid(1).toInt();
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                cells_[QChar(topLeft.at(0).unicode() + c) + QString::number(top + r)] = rows[r][c];
    }
    void bold(const QString&) override {}
    void print() override { ++copies_; }

private:
    std::map<QString, QString>& cells_;
    int& copies_;
};

// A click and a key as the window system delivers them to the window of `w`.
void clickInWindow(QWidget* w, QPoint at) {
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
}

} // namespace

class OrderWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    test::ScratchDatabase* scratch = nullptr;
    db::Db* d = nullptr;
    desktop::MainWindow* main = nullptr;
    OrderWindow* order = nullptr;

    QTableView* dishes() { return child<QTableView>(order, "DBGrid1"); }
    QTableWidget* lines() { return child<QTableWidget>(order, "DBGrid2"); }
    QString total() { return child<QLabel>(order, "Label3")->text(); }

    // Opens a table as the map does, without the modal loop.
    void open(int table) {
        order->prepare(table);
        order->show();
        QVERIFY(QTest::qWaitForWindowExposed(order));
    }

    int dishRow(const QString& name) {
        for (int r = 0; r < rowCount(dishes()); ++r)
            if (cellText(dishes(), r, 0) == name)
                return r;
        return -1;
    }

    // Double-clicks a dish and answers the quantity dialog with `quantity`.
    void orderDish(const QString& name, const QString& quantity) {
        const int row = dishRow(name);
        QVERIFY(row >= 0);
        test::whenModal(QStringLiteral("Raodenoba"), [quantity](QWidget* dialog) {
            setText(dialog, "rao", quantity);
            click(dialog, "Button1");
        });
        doubleClickCell(dishes(), row, 0);
    }

    // The fiscal printer program: takes the command file and answers "00" at the first pause.
    void answeringPrinter(const QTemporaryDir& folder, QByteArray* received) {
        const QString command = folder.filePath(QStringLiteral("command.txt"));
        const QString answer = folder.filePath(QStringLiteral("answer.txt"));
        db::Query(*d, QStringLiteral("UPDATE Parametres SET COMMAND = :C, ANSWER = :A"))
            .bindText(QStringLiteral("C"), command)
            .bindText(QStringLiteral("A"), answer)
            .exec();
        order->fiscalOptions.wait = [command, answer, received](int) {
            QFile c(command);
            if (c.open(QIODevice::ReadOnly)) {
                *received = c.readAll();
                c.close();
                c.remove();
                QFile a(answer);
                a.open(QIODevice::WriteOnly);
                a.write("S,1,______,_,00;\r\n");
            }
        };
    }

    void clickLine(int row, int column) {
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {},
                          cellCentre(lines(), row, column));
    }

private Q_SLOTS:
    void init() {
        desk = std::make_unique<test::SeededDesk>(seed);
        scratch = &desk->scratch();
        d = &desk->db();
        main = desk->window();
        order = main->orderWindow();
        order->fiscalOptions.intervalMs = 1;
        // QTest's double-click leaves its button counted as held (no release follows it), and
        // the window follows changes only while no button is held.
        if (QApplication::mouseButtons() != Qt::NoButton)
            QTest::mouseRelease(main, Qt::LeftButton);
        QCOMPARE(QApplication::mouseButtons(), Qt::NoButton);
    }
    void cleanup() { desk.reset(); }

    void freeTable() {
        open(3);
        QCOMPARE(child<QLabel>(order, "Label1")->text(), QStringLiteral("3"));
        auto* waiter = child<QComboBox>(order, "ComboBox1");
        QVERIFY(waiter->isEnabled());
        QCOMPARE(waiter->count(), 2); // active waiters only
        QCOMPARE(waiter->currentText(), QStringLiteral("ნიკა"));
        QCOMPARE(total(), QStringLiteral("0"));
        QCOMPARE(lines()->rowCount(), 0);
        QCOMPARE(child<QCheckBox>(order, "CheckBox2")->text(), QStringLiteral(" + 10%"));
        QVERIFY(!child<QCheckBox>(order, "CheckBox1")->isChecked());
        auto* types = child<QTabBar>(order, "TabControl1");
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->tabText(0), QStringLiteral("ყველა"));
        QCOMPARE(rowCount(dishes()), 3);

        // A type and the beginning of a name.
        types->setCurrentIndex(2);
        QCOMPARE(types->tabText(2), QStringLiteral("ცხელი"));
        QCOMPARE(rowCount(dishes()), 2);
        child<QLineEdit>(order, "Edit1")->setText(QStringLiteral("ხ"));
        QCOMPARE(rowCount(dishes()), 1);
        QCOMPARE(cellText(dishes(), 0, 0), QStringLiteral("ხინკალი"));
        types->setCurrentIndex(0);
        QCOMPARE(rowCount(dishes()), 1);
    }

    void longMenuIsReadAsScrolled() {
        // More dishes than a page: the rest come as the browser is scrolled, and a dish far
        // down is the one ordered.
        test::exec(*d, QStringLiteral(
                           "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                           "WHERE x < 700) INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, "
                           "tipi, raodenoba) SELECT 'კერძი ' || x, 1, 2, 'ცივი', 10 FROM n"));
        open(3);
        QVERIFY(rowCount(dishes()) < 703);
        QTRY_COMPARE(([this] {
                         dishes()->scrollToBottom();
                         return rowCount(dishes());
                     })(),
                     703);
        orderDish(QStringLiteral("კერძი 640"), QStringLiteral("2"));
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE "
                                                "Kerdzi_DAS = 'კერძი 640' AND Raodenoba = 2")),
                 1);
    }

    void waiterMustBeChosen() {
        open(3);
        child<QComboBox>(order, "ComboBox1")->setEditText(QStringLiteral("a"));
        QString message;
        test::answerMessageBox(&message);
        doubleClickCell(dishes(), 0, 0);
        QCOMPARE(message, QStringLiteral("აირჩიეთ ოფიციანტი"));
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);
    }

    void addDishesAndTotals() {
        QSignalSpy changed(order, &OrderWindow::tablesChanged);
        open(3);
        // A quantity that is no number is refused before anything is written.
        QString message;
        test::whenModal(QStringLiteral("Raodenoba"), [&message](QWidget* dialog) {
            setText(dialog, "rao", QStringLiteral("."));
            test::answerMessageBox(&message);
            click(dialog, "Button1");
            test::whenModal(QStringLiteral("Raodenoba"),
                            [](QWidget* again) { static_cast<QDialog*>(again)->reject(); });
        });
        doubleClickCell(dishes(), dishRow(QStringLiteral("ლუდი")), 0);
        QVERIFY(!message.isEmpty());
        QCOMPARE(settings::read(*d).inctb, 41);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi")), 0);

        orderDish(QStringLiteral("ლუდი"), QStringLiteral("1"));
        QCOMPARE(settings::read(*d).inctb, 42);
        QCOMPARE(orders::findTable(*d, 3).busy, 1);
        QCOMPARE(lines()->rowCount(), 1);
        QCOMPARE(child<QLabel>(order, "DBText1")->text(), QStringLiteral("100"));
        QCOMPARE(total(), QStringLiteral("სულ: 110"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(child<QLineEdit>(order, "Edit1")->text().isEmpty());
        QCOMPARE(cellText(dishes(), dishRow(QStringLiteral("ლუდი")), 2), QStringLiteral("49"));

        // Without the charge, and back.
        auto* service = child<QCheckBox>(order, "CheckBox2");
        service->click();
        QCOMPARE(total(), QStringLiteral("სულ: 100"));
        clickLine(0, 0);
        QCOMPARE(total(), QStringLiteral("სულ: 100"));
        service->click();
        QCOMPARE(total(), QStringLiteral("სულ: 110"));

        // The second dish joins the order; opening the busy table shows its waiter, disabled.
        orderDish(QStringLiteral("მწვადი"), QStringLiteral("2.5"));
        QCOMPARE(stock::find(*d, 1)->raodenoba, 7.5);
        open(3);
        auto* waiter = child<QComboBox>(order, "ComboBox1");
        QVERIFY(!waiter->isEnabled());
        QCOMPARE(waiter->currentText(), QStringLiteral("ნიკა"));
        QCOMPARE(lines()->rowCount(), 2);
        QCOMPARE(lines()->item(1, 1)->text(), QStringLiteral("2.5"));
        QCOMPARE(total(), QStringLiteral("სულ: 151.25"));
    }

    // Deleting the only line: the fiscal printer gets the prepaid amount first, then the line
    // is logged, its quantity goes back to stock and the table is free.
    void deleteTheOnlyLine() {
        QTemporaryDir fiscal;
        const QString command = fiscal.filePath(QStringLiteral("command.txt"));
        const QString answer = fiscal.filePath(QStringLiteral("answer.txt"));
        db::Query(*d, QStringLiteral("UPDATE Parametres SET COMMAND = :C, ANSWER = :A"))
            .bindText(QStringLiteral("C"), command)
            .bindText(QStringLiteral("A"), answer)
            .exec();
        desk::addDish(*d, 4, 1, 2, QStringLiteral("ნიკა"));
        desk::setPrepaid(*d, 4, 12.5);
        // The printer program: takes the command and answers "00" at the first pause.
        QByteArray received;
        order->fiscalOptions.wait = [&](int) {
            QFile c(command);
            if (received.isEmpty() && c.open(QIODevice::ReadOnly)) {
                received = c.readAll();
                c.close();
                c.remove();
                QFile a(answer);
                a.open(QIODevice::WriteOnly);
                a.write("S,1,______,_,00;\r\n");
            }
        };
        QSignalSpy changed(order, &OrderWindow::tablesChanged);
        open(4);
        QCOMPARE(lines()->rowCount(), 1);
        test::answerMessageBox(nullptr, QMessageBox::Yes);
        clickLine(0, 3);

        QVERIFY(received.startsWith("S,1,______,_,__;Dasaxeleba;12.50;1.000;1;1;1;0;0;\r\n"));
        QCOMPARE(order->fiscalStatus(), QStringLiteral("00"));
        QCOMPARE(lines()->rowCount(), 0);
        QCOMPARE(total(), QStringLiteral("სულ: 0"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stock::find(*d, 1)->raodenoba, 10.0);
        QCOMPARE(orders::findTable(*d, 4).busy, 0);
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM DELS WHERE RAQNA = 'წაშლა' AND "
                                           "MAGIDA = 4 AND SHEKVETISN = 42 AND RAODENOBA = 2")),
            1);
    }

    // Answering No deletes nothing; without fiscal paths the hand-off gives up and the line
    // is still deleted.
    void deleteAnswersAndNoPrinter() {
        desk::addDish(*d, 4, 1, 2, QStringLiteral("ნიკა"));
        desk::addDish(*d, 4, 2, 1, QStringLiteral("ნიკა"));
        open(4);
        test::answerMessageBox(nullptr, QMessageBox::No);
        clickLine(0, 3);
        QCOMPARE(lines()->rowCount(), 2);
        test::answerMessageBox(nullptr, QMessageBox::Yes);
        clickLine(0, 3);
        QCOMPARE(order->fiscalStatus(), QStringLiteral("off"));
        QCOMPARE(lines()->rowCount(), 1);
        QCOMPARE(orders::findTable(*d, 4).busy, 1);
    }

    // What the user does while the fiscal printer is awaited is dropped, not acted on after
    // the wait: a click on another line's delete mark with Enter, a click on the service box.
    void inputDuringTheFiscalWait() {
        QTemporaryDir fiscal;
        db::Query(*d, QStringLiteral("UPDATE Parametres SET COMMAND = :C, ANSWER = :A"))
            .bindText(QStringLiteral("C"), fiscal.filePath(QStringLiteral("command.txt")))
            .bindText(QStringLiteral("A"), fiscal.filePath(QStringLiteral("answer.txt")))
            .exec();
        for (int dish : {1, 2, 3})
            desk::addDish(*d, 4, dish, 1, QStringLiteral("ნიკა"));
        open(4);
        auto* service = child<QCheckBox>(order, "CheckBox2");
        // The printer never answers: three checks, two pauses. A second hand-off would find
        // the first command file still there ("oldfile").
        order->fiscalOptions.checks = 3;
        int pauses = 0;
        const std::function<void(int)> wait = order->fiscalOptions.wait;
        order->fiscalOptions.wait = [&](int milliseconds) {
            if (pauses++ == 0) {
                clickInWindow(lines()->viewport(), cellCentre(lines(), 1, 3));
                QTest::keyClick(order->windowHandle(), Qt::Key_Return);
                clickInWindow(service, service->rect().center());
            }
            wait(milliseconds);
        };
        test::ModalWatcher watcher(QMessageBox::Yes);
        clickLine(0, 3);
        QCoreApplication::processEvents();

        QCOMPARE(watcher.messages,
                 QStringList{QStringLiteral("ნამდვილად გსურთ ამ ჩანაწერის წაშლა?")});
        QCOMPARE(pauses, 2);
        QCOMPARE(order->fiscalStatus(), QStringLiteral("off"));
        QVERIFY(service->isChecked());
        QCOMPARE(lines()->rowCount(), 2);
        QCOMPARE(lines()->item(0, 0)->text(), QStringLiteral("ხინკალი"));
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM DELS")), 1);
        QCOMPARE(total(), QStringLiteral("სულ: 111.1"));
    }

    // Four decimals exactly, then two with ties to even; with and without the charge.
    void totalLabels_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("withCharge");
        QTest::addColumn<QString>("without");
        QTest::newRow("37.65") << 12.55 << 3.0 << "სულ: 41.42"
                               << "სულ: 37.65";
        QTest::newRow("1.75") << 1.75 << 1.0 << "სულ: 1.92"
                              << "სულ: 1.75";
        QTest::newRow("69.5") << 69.5 << 1.0 << "სულ: 76.45"
                              << "სულ: 69.5";
    }
    void totalLabels() {
        QFETCH(double, price);
        QFETCH(double, quantity);
        QFETCH(QString, withCharge);
        QFETCH(QString, without);
        db::Query(*d, QStringLiteral("UPDATE kerdzebi SET gasayidi = :P WHERE ID = 3"))
            .bind(QStringLiteral("P"), price)
            .exec();
        desk::addDish(*d, 2, 3, quantity, QStringLiteral("ნიკა"));
        open(2);
        QCOMPARE(total(), withCharge);
        auto* service = child<QCheckBox>(order, "CheckBox2");
        service->click();
        QCOMPARE(total(), without);
        clickLine(0, 0);
        QCOMPARE(total(), without);
        service->click();
        QCOMPARE(total(), withCharge);
    }

    // A typed waiter is used for the order but does not join the list.
    void typedWaiterIsNotListed() {
        open(3);
        auto* waiter = child<QComboBox>(order, "ComboBox1");
        waiter->lineEdit()->clear();
        for (QChar c : QStringLiteral("ლაშა"))
            QTest::sendKeyEvent(QTest::Click, waiter->lineEdit(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QTest::keyClick(waiter->lineEdit(), Qt::Key_Return);
        QCOMPARE(waiter->currentText(), QStringLiteral("ლაშა"));
        QCOMPARE(waiter->count(), 2);
        orderDish(QStringLiteral("ლუდი"), QStringLiteral("1"));
        QCOMPARE(orders::orderLines(*d, 42).front().officiant, QStringLiteral("ლაშა"));
        open(5);
        QCOMPARE(waiter->count(), 2);
        QCOMPARE(waiter->findText(QStringLiteral("ლაშა")), -1);
    }

    // The devices' service may store any Busy; anything but 0 is an open order everywhere.
    void anyBusyValueIsAnOpenOrder() {
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        test::exec(*d, QStringLiteral("UPDATE busytable SET Busy = 2 WHERE TableNum = 5"));
        test::exec(*d, QStringLiteral("UPDATE busytable SET Busy = -1 WHERE TableNum = 7"));
        main->tableMap()->refresh();
        for (int table : {5, 7})
            QCOMPARE(main->tableMap()->picture(table)->pixmap().toImage(),
                     desktop::pictures::numberedTable(true, table).toImage());

        open(5);
        QVERIFY(!child<QComboBox>(order, "ComboBox1")->isEnabled());
        QCOMPARE(lines()->rowCount(), 1);
        QCOMPARE(total(), QStringLiteral("სულ: 16.5"));
        orderDish(QStringLiteral("ხინკალი"), QStringLiteral("2"));
        QCOMPARE(lines()->rowCount(), 2);
        QCOMPARE(settings::read(*d).inctb, 42);
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE USERNUM = 42")),
            2);

        // Neither table is offered as a free one.
        QStringList offered;
        test::whenModal(QStringLiteral("magidisshecvla"), [&offered](QWidget* dialog) {
            auto* tables = child<QComboBox>(dialog, "ComboBox1");
            for (int i = 0; i < tables->count(); ++i)
                offered << tables->itemText(i);
            static_cast<QDialog*>(dialog)->reject();
        });
        QTest::mouseDClick(child<QLabel>(order, "Label1"), Qt::LeftButton);
        QCOMPARE(offered,
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")}));
    }

    void changeQuantity() {
        desk::addDish(*d, 5, 1, 2, QStringLiteral("ნიკა"));
        open(5);
        test::whenModal(QStringLiteral("EditRaoden"), [](QWidget* dialog) {
            QCOMPARE(child<QLineEdit>(dialog, "Edit1")->text(), QStringLiteral("2"));
            setText(dialog, "Edit1", QStringLiteral("3"));
            click(dialog, "Button1");
        });
        clickLine(0, 1);
        QCOMPARE(lines()->item(0, 1)->text(), QStringLiteral("3"));
        QCOMPARE(stock::find(*d, 1)->raodenoba, 7.0);
        QCOMPARE(total(), QStringLiteral("სულ: 49.5"));
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM DELS WHERE RAQNA = 'გაიზარდა'")),
            1);
    }

    void moveTheOrder() {
        for (int dish : {1, 2, 3})
            desk::addDish(*d, 5, dish, 1, QStringLiteral("ნიკა"));
        open(5);
        test::whenModal(QStringLiteral("magidisshecvla"), [](QWidget* dialog) {
            QCOMPARE(child<QLabel>(dialog, "Label4")->text(), QStringLiteral("5"));
            QCOMPARE(child<QLabel>(dialog, "Label5")->text(), QStringLiteral("42"));
            auto* tables = child<QComboBox>(dialog, "ComboBox1");
            QVERIFY(tables->findText(QStringLiteral("5")) < 0);
            tables->setCurrentIndex(tables->findText(QStringLiteral("7")));
            click(dialog, "Button1");
        });
        QTest::mouseDClick(child<QLabel>(order, "Label1"), Qt::LeftButton);
        QVERIFY(!order->isVisible());
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE TableNum = 7")),
            3);
        QCOMPARE(orders::findTable(*d, 5).busy, 0);
        QCOMPARE(orders::findTable(*d, 7).usernum, 42);
    }

    // Table 12 stayed busy after the count went down to 8: its order can move onto the floor,
    // but the freed table 12 is never offered, nor is any other row past the count.
    void changeTableOffersTheFloorOnly() {
        desk::addDish(*d, 12, 1, 1, QStringLiteral("ნიკა"));
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        test::exec(*d, QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM) "
                                      "VALUES (999, 0, 0)"));
        const auto offeredOn = [&](int table, const QString& pick) {
            QStringList offered;
            open(table);
            test::whenModal(QStringLiteral("magidisshecvla"), [&](QWidget* dialog) {
                auto* tables = child<QComboBox>(dialog, "ComboBox1");
                for (int i = 0; i < tables->count(); ++i)
                    offered << tables->itemText(i);
                tables->setCurrentIndex(tables->findText(pick));
                click(dialog, "Button1");
            });
            QTest::mouseDClick(child<QLabel>(order, "Label1"), Qt::LeftButton);
            return offered;
        };
        QCOMPARE(offeredOn(12, QStringLiteral("3")),
                 (QStringList{"1", "2", "3", "4", "6", "7", "8"}));
        QCOMPARE(orders::findTable(*d, 3).usernum, 42);
        QCOMPARE(orders::findTable(*d, 12).busy, 0);
        QCOMPARE(offeredOn(3, QString()), (QStringList{"1", "2", "4", "6", "7", "8"}));
    }

    // The dialog listed table 7, but another station takes it before OK.
    void moveToATableTakenMeanwhile() {
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        open(5);
        QString message;
        test::whenModal(QStringLiteral("magidisshecvla"), [&](QWidget* dialog) {
            auto* tables = child<QComboBox>(dialog, "ComboBox1");
            tables->setCurrentIndex(tables->findText(QStringLiteral("7")));
            desk::addDish(*d, 7, 3, 1, QStringLiteral("მარიამი"));
            test::answerMessageBox(&message);
            click(dialog, "Button1");
            QCOMPARE(tables->findText(QStringLiteral("7")), -1);
            static_cast<QDialog*>(dialog)->reject();
        });
        QTest::mouseDClick(child<QLabel>(order, "Label1"), Qt::LeftButton);
        QVERIFY(message.contains(QStringLiteral("7")));
        QCOMPARE(orders::findTable(*d, 5).usernum, 42);
        QCOMPARE(orders::findTable(*d, 7).usernum, 43);
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE TableNum = 5")),
            1);
    }

    // Saving the prepaid amount stores it; the total label stays as the service box says.
    // Clearing the table with a consignment: No changes nothing; Yes asks for the client,
    // prints the bill after the fiscal sale of the grand total, writes the debt, closes the
    // lines with the percentage, frees the table and closes the window.
    void clearTheTable() {
        QTemporaryDir folder;
        QFile(folder.filePath(billing::templateName)).open(QIODevice::WriteOnly);
        order->templateFolder = folder.path();
        std::map<QString, QString> cells;
        int copies = 0;
        order->openBillSheet = [&](const QString& path) {
            cells[QStringLiteral("path")] = path;
            return std::make_unique<KeptSheet>(cells, copies);
        };
        QByteArray received;
        answeringPrinter(folder, &received);
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        desk::addDish(*d, 5, 2, 10, QStringLiteral("ნიკა"));
        desk::setPrepaid(*d, 5, 5);
        open(5);
        child<QCheckBox>(order, "CheckBox1")->setChecked(true);
        auto* clear = child<QPushButton>(order, "Button1");

        test::answerMessageBox(nullptr, QMessageBox::No);
        clear->click();
        QVERIFY(cells.empty());
        QCOMPARE(orders::findTable(*d, 5).busy, 1);

        QSignalSpy changed(order, &OrderWindow::tablesChanged);
        QStringList shown;
        test::answerMessageBox(nullptr, QMessageBox::Yes);
        test::whenModal(QStringLiteral("konsignacia"), [&](QWidget* dialog) {
            for (const char* label : {"Label5", "Label6", "Label7"})
                shown << child<QLabel>(dialog, label)->text();
            QVERIFY(child<QCheckBox>(dialog, "CheckBox1")->isChecked());
            setText(dialog, "Edit1", QStringLiteral("გიორგი ბერიძე"));
            click(dialog, "Button1");
        });
        clear->click();
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("42"), QStringLiteral("25"), QStringLiteral("27.5")}));
        QCOMPARE(cells[QStringLiteral("path")], folder.filePath(billing::templateName));
        QCOMPARE(cells[QStringLiteral("C6")], QStringLiteral("მწვადი"));
        QCOMPARE(cells[QStringLiteral("D3")], QStringLiteral("ნიკა"));
        QCOMPARE(cells[QStringLiteral("E12")], QStringLiteral("27.5"));
        QCOMPARE(copies, 2);
        QVERIFY2(received.contains(";27.50;"), received.constData());
        QCOMPARE(order->fiscalStatus(), QStringLiteral("00"));

        const orders::TableState table = orders::findTable(*d, 5);
        QCOMPARE(table.busy, 0);
        QCOMPARE(table.usernum, -1);
        QCOMPARE(table.gadaxdiliTanxa, 0.0);
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE USERNUM = 42 "
                                           "AND STATUSI = 100 AND momsaxureoba = 10")),
            2);
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT nisia FROM nisiebi WHERE FN = "
                                                 "'გიორგი ბერიძე' AND USERNUM = '42'")),
                 27.5);
        QVERIFY(!order->isVisible());
        QCOMPARE(changed.count(), 1);
    }

    // The bill takes the table as it is, not the grid's last list (the watch has no chance to
    // run here): a line a device placed a moment ago is printed, sold and then shown; a line
    // placed while the consignment dialog is open is billed, owed and closed with the rest.
    void billTakesTheTableAsItIs() {
        QTemporaryDir folder;
        QFile(folder.filePath(billing::templateName)).open(QIODevice::WriteOnly);
        order->templateFolder = folder.path();
        std::map<QString, QString> cells;
        int copies = 0;
        order->openBillSheet = [&](const QString&) {
            return std::make_unique<KeptSheet>(cells, copies);
        };
        QByteArray received;
        answeringPrinter(folder, &received);
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        open(5);
        db::Db device = scratch->open();
        test::elsewhere::placeLine(device, 5, 2, 2);
        child<QPushButton>(order, "SpeedButton2")->click();
        QCOMPARE(cells[QStringLiteral("C7")], QStringLiteral("ხინკალი"));
        QCOMPARE(cells[QStringLiteral("E10")], QStringLiteral("17"));
        QVERIFY2(received.contains(";18.70;"), received.constData());
        QCOMPARE(lines()->rowCount(), 2);

        cells.clear();
        child<QCheckBox>(order, "CheckBox1")->setChecked(true);
        test::answerMessageBox(nullptr, QMessageBox::Yes);
        test::whenModal(QStringLiteral("konsignacia"), [&](QWidget* dialog) {
            test::elsewhere::placeLine(device, 5, 3, 1);
            click(dialog, "Button1");
        });
        child<QPushButton>(order, "Button1")->click();
        QCOMPARE(cells[QStringLiteral("C8")], QStringLiteral("ლუდი"));
        QVERIFY2(received.contains(";128.70;"), received.constData());
        QCOMPARE(
            test::count(*d, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi WHERE USERNUM = 42 "
                                           "AND STATUSI = 100")),
            3);
        QCOMPARE(test::scalar(*d, QStringLiteral("SELECT nisia FROM nisiebi WHERE USERNUM = '42'")),
                 128.7);
        QCOMPARE(orders::findTable(*d, 5).busy, 0);
        QVERIFY(!order->isVisible());
    }

    // The bill without its template, or without a spreadsheet program, tells the cashier.
    void billThatCannotBePrinted() {
        QTemporaryDir folder;
        order->templateFolder = folder.path();
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        open(5);
        QString told;
        test::answerMessageBox(&told);
        child<QPushButton>(order, "SpeedButton2")->click();
        QVERIFY2(told.contains(QStringLiteral("„P_fiscal_printer.xls“")), qPrintable(told));
        QFile(folder.filePath(billing::templateName)).open(QIODevice::WriteOnly);
        order->openBillSheet = nullptr;
        test::answerMessageBox(&told);
        child<QPushButton>(order, "SpeedButton2")->click();
        QVERIFY2(told.contains(QStringLiteral("ცხრილების პროგრამა")), qPrintable(told));
        QCOMPARE(orders::findTable(*d, 5).busy, 1);
    }

    // Lines a device adds and deletes elsewhere show in the open window without any action:
    // the selected line stays selected by its ID though its row moved, the grid stays
    // scrolled where the cashier left it (away from the selected line), and the sum and total
    // follow, the total without the charge as the cashier chose. A selected line deleted
    // elsewhere leaves no selection.
    void followsLinesChangedElsewhere() {
        for (int quantity = 1; quantity <= 30; ++quantity)
            desk::addDish(*d, 5, 2, quantity, QStringLiteral("ნიკა"));
        open(5);
        QScrollBar* bar = lines()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        lines()->scrollToBottom();
        clickLine(27, 0);
        child<QCheckBox>(order, "CheckBox2")->click();
        QCOMPARE(total(), QStringLiteral("სულ: 465"));
        bar->setValue(0);
        QVERIFY(!lines()->viewport()->rect().intersects(
            lines()->visualRect(lines()->model()->index(26, 0))));
        const int scrolled = bar->value();

        db::Db device = scratch->open();
        const std::vector<orders::OrderLine> before = orders::orderLines(device, 42);
        desk::deleteLine(device, before.front().id, 5);
        test::elsewhere::placeLine(device, 5, 3, 2);
        QTRY_COMPARE_WITH_TIMEOUT(cellText(lines(), 29, 0), QStringLiteral("ლუდი"), 5000);
        QCOMPARE(lines()->rowCount(), 30);
        QModelIndexList selected = lines()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.front().row(), 26);
        QCOMPARE(cellText(lines(), 26, 1), QStringLiteral("28"));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(child<QLabel>(order, "DBText1")->text(), QStringLiteral("664"));
        QCOMPARE(total(), QStringLiteral("სულ: 664"));

        desk::deleteLine(device, before[27].id, 5);
        QTRY_COMPARE_WITH_TIMEOUT(lines()->rowCount(), 29, 5000);
        QVERIFY(lines()->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(total(), QStringLiteral("სულ: 636"));
    }

    // A device opens the table whose window stands open at the desk, free until then: its
    // lines, sum and total show; the waiter box shows the device's waiter, closed to changes,
    // but only once the cashier is no longer in the box.
    void tableOpenedElsewhere() {
        open(3);
        order->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(order));
        auto* waiter = child<QComboBox>(order, "ComboBox1");
        waiter->setFocus();
        waiter->setEditText(QStringLiteral("ლაშა"));
        QVERIFY(waiter->hasFocus());

        db::Db device = scratch->open();
        test::elsewhere::setBusy(device, 3, 1, QStringLiteral("მარიამი"));
        test::elsewhere::placeLine(device, 3, 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(lines()->rowCount(), 1, 5000);
        QCOMPARE(child<QLabel>(order, "DBText1")->text(), QStringLiteral("30"));
        QCOMPARE(total(), QStringLiteral("სულ: 33"));
        QVERIFY(waiter->hasFocus());
        QVERIFY(waiter->isEnabled());
        QCOMPARE(waiter->currentText(), QStringLiteral("ლაშა"));

        child<QLineEdit>(order, "Edit1")->setFocus();
        test::elsewhere::placeLine(device, 3, 2, 1);
        QTRY_COMPARE_WITH_TIMEOUT(lines()->rowCount(), 2, 5000);
        QCOMPARE(total(), QStringLiteral("სულ: 34.1"));
        QVERIFY(!waiter->isEnabled());
        QCOMPARE(waiter->currentText(), QStringLiteral("მარიამი"));
        // The desk's next dish joins the device's order.
        orderDish(QStringLiteral("ლუდი"), QStringLiteral("1"));
        QCOMPARE(orders::orderLines(*d, 42).size(), std::size_t(3));
    }

    // While a dialog is open over the window or the fiscal printer is awaited, changes made
    // elsewhere wait: nothing moves under the cashier. Afterwards they show.
    void changesWaitWhileTheCashierActs() {
        desk::addDish(*d, 5, 1, 1, QStringLiteral("ნიკა"));
        desk::addDish(*d, 5, 2, 1, QStringLiteral("ნიკა"));
        open(5);
        db::Db device = scratch->open();
        db::ChangeWatch* watch = main->changeWatch();
        // A line placed elsewhere, and the news of it arrived.
        auto placeAndHear = [&](double quantity) {
            watch->changed();
            test::elsewhere::placeLine(device, 5, 3, quantity);
            QTRY_VERIFY(watch->pending());
        };

        int shownInDialog = -1;
        test::whenModal(QStringLiteral("TANXIS_GADAXDA"), [&](QWidget* dialog) {
            placeAndHear(1);
            order->followChanges();
            shownInDialog = lines()->rowCount();
            static_cast<QDialog*>(dialog)->reject();
        });
        click(order, "Button2");
        QCOMPARE(shownInDialog, 2);
        QTRY_COMPARE_WITH_TIMEOUT(lines()->rowCount(), 3, 5000);

        QTemporaryDir fiscal;
        db::Query(*d, QStringLiteral("UPDATE Parametres SET COMMAND = :C, ANSWER = :A"))
            .bindText(QStringLiteral("C"), fiscal.filePath(QStringLiteral("command.txt")))
            .bindText(QStringLiteral("A"), fiscal.filePath(QStringLiteral("answer.txt")))
            .exec();
        order->fiscalOptions.checks = 3;
        int shownInWait = -1;
        const std::function<void(int)> wait = order->fiscalOptions.wait;
        order->fiscalOptions.wait = [&](int milliseconds) {
            if (shownInWait < 0) {
                placeAndHear(2);
                order->followChanges();
                shownInWait = lines()->rowCount();
            }
            wait(milliseconds);
        };
        test::answerMessageBox(nullptr, QMessageBox::Yes);
        clickLine(0, 3);
        QCOMPARE(shownInWait, 3);
        QCOMPARE(lines()->rowCount(), 3);
        QCOMPARE(cellText(lines(), 2, 1), QStringLiteral("2"));
    }

    void prepaidAmount() {
        desk::addDish(*d, 6, 1, 1, QStringLiteral("ნიკა"));
        open(6);
        child<QCheckBox>(order, "CheckBox2")->click();
        QCOMPARE(total(), QStringLiteral("სულ: 15"));
        // Not a number: the conversion error, nothing stored, the dialog stays.
        QString error;
        test::whenModal(QStringLiteral("TANXIS_GADAXDA"), [&](QWidget* dialog) {
            QCOMPARE(child<QLineEdit>(dialog, "Edit1")->text(), QString());
            setText(dialog, "Edit1", QStringLiteral(","));
            test::answerMessageBox(&error);
            click(dialog, "Button1");
            QVERIFY(dialog->isVisible());
            setText(dialog, "Edit1", QStringLiteral("12,5"));
            click(dialog, "Button1");
        });
        click(order, "Button2");
        QCOMPARE(error, QStringLiteral("',' არ არის რიცხვი."));
        QCOMPARE(desk::prepaid(*d, 6).amount, 12.5);
        QCOMPARE(child<QLabel>(order, "DBText2")->text(), QStringLiteral("12.5"));
        QCOMPARE(total(), QStringLiteral("სულ: 15"));
    }
};

VELMORA_DB_TEST_MAIN_APP(OrderWindowTest, QApplication)
#include "tst_orderwindow.moc"
