// The kitchen and waiter pages, offscreen, on the engine under test.
#include "dates.h"
#include "db/changes.h"
#include "db/query.h"
#include "db/schema.h"
#include "desk.h"
#include "gui.h"
#include "kitchen.h"
#include "kitchenpage.h"
#include "mainwindow.h"
#include "orders.h"
#include "scratchdb.h"
#include "waiterpage.h"
#include "widgettest.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;
using test::child;

namespace {

QStringList column(QTableWidget* grid, int c) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, c)->text();
    return texts;
}

// Cook გიორგი has two departments, ნინო one; drinks go to no cook. Table 1 (ნიკა) orders a
// grill dish, a pastry and a beer; table 2 (the passive თამარი) a salad.
void seed(db::Db& d) {
    test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 4, inctb = 0"));
    test::exec(d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                 "('ნიკა', 'აქტიური'), ('თამარი', 'პასიური')"));
    test::exec(
        d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, asagebi, gasayidi, tipi, raodenoba) "
                          "VALUES ('მწვადი', 8, 15, 'ცხელი', 10), ('ფხალი', 3, 9, 'სალათები', 10), "
                          "('ლუდი', 2, 5, 'სასმელები', 10), ('ხაჭაპური', 5, 12, 'ცომეული', 10)"));
    test::exec(
        d, QStringLiteral("INSERT INTO uplebebi (ganyofileba, povari) VALUES ('ცხელი', 'გიორგი'), "
                          "('ცომეული', 'გიორგი'), ('სალათები', 'ნინო')"));
    desk::addDish(d, 1, 1, 2, QStringLiteral("ნიკა"));
    desk::addDish(d, 1, 4, 1, QStringLiteral("ნიკა"));
    desk::addDish(d, 1, 3, 1, QStringLiteral("ნიკა"));
    desk::addDish(d, 2, 2, 1, QStringLiteral("თამარი"));
}

} // namespace

class KitchenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SeededDesk> desk;
    test::ScratchDatabase* scratch = nullptr;
    db::Db* d = nullptr;
    desktop::MainWindow* main = nullptr;
    desktop::KitchenPage* kitchen = nullptr;
    QString laterError;

    QTableWidget* queue() { return child<QTableWidget>(main, "DBGrid10"); }
    QTableWidget* work() { return child<QTableWidget>(main, "DBGrid11"); }
    QTableWidget* waiterGrid() { return child<QTableWidget>(main, "DBGrid12"); }
    QString caption() { return child<QPushButton>(main, "Button18")->text(); }

    void showPage(int index) { child<QTabWidget>(main, "PageControl1")->setCurrentIndex(index); }

    // Picks a cook and reloads as the Refresh button does.
    void chooseCook(const QString& cook) {
        child<QComboBox>(main, "ComboBox11")->setEditText(cook);
        child<QPushButton>(main, "Button18")->click();
        kitchen->tick();
    }

    void setDepartment(const char* box, const QString& text) {
        child<QComboBox>(main, box)->setEditText(text);
        child<QPushButton>(main, "Button18")->click();
        kitchen->tick();
    }

    void filterWaiter(const QString& waiter, const QString& table) {
        child<QComboBox>(main, "ComboBox8")->setEditText(waiter);
        child<QComboBox>(main, "ComboBox10")->setEditText(table);
        child<QPushButton>(main, "SpeedButton12")->click();
    }

    int status(int line) {
        db::Query q(*d, QStringLiteral("SELECT STATUSI FROM Shekvetebi WHERE ID = :ID"));
        q.bind(QStringLiteral("ID"), line).exec();
        return q.integer(0);
    }

private Q_SLOTS:
    void init() {
        desk = std::make_unique<test::SeededDesk>(seed);
        scratch = &desk->scratch();
        d = &desk->db();
        main = desk->window();
        main->timer()->stop(); // the test drives the ticks
        kitchen = main->kitchenPage();
        showPage(4);
        main->timer()->stop();
    }
    void cleanup() { desk.reset(); }

    void noCookShowsNothing() {
        auto* cooks = child<QComboBox>(main, "ComboBox11");
        QCOMPARE(cooks->count(), 2);
        QCOMPARE(cooks->currentText(), QString());
        for (int i = 0; i < 32; ++i)
            kitchen->tick();
        QCOMPARE(queue()->rowCount(), 0);
        QCOMPARE(work()->rowCount(), 0);
    }

    // A cook with two departments sees both, oldest first; the department boxes filter by
    // pattern; a drink never reaches the kitchen.
    void departments() {
        child<QComboBox>(main, "ComboBox11")->setEditText(QStringLiteral("გიორგი"));
        auto* queueType = child<QComboBox>(main, "ComboBox13");
        QCOMPARE(queueType->count(), 2);
        QCOMPARE(queueType->itemText(0), QStringLiteral("ცხელი"));
        QCOMPARE(queueType->currentText(), QString());
        QCOMPARE(queue()->rowCount(), 0); // not before the next reload
        chooseCook(QStringLiteral("გიორგი"));
        QCOMPARE(column(queue(), 0),
                 (QStringList{QStringLiteral("მწვადი"), QStringLiteral("ხაჭაპური")}));
        setDepartment("ComboBox13", QStringLiteral("ცხ%"));
        QCOMPARE(column(queue(), 0), QStringList{QStringLiteral("მწვადი")});
        setDepartment("ComboBox13", QStringLiteral("ცომ_ული"));
        QCOMPARE(column(queue(), 0), QStringList{QStringLiteral("ხაჭაპური")});
        setDepartment("ComboBox13", QStringLiteral("  "));
        QCOMPARE(queue()->rowCount(), 2);
        chooseCook(QStringLiteral("ნინო"));
        QCOMPARE(column(queue(), 0), QStringList{QStringLiteral("ფხალი")});
    }

    // Take, START and END: the line moves from the queue to the work list and away.
    void takeStartEnd() {
        chooseCook(QStringLiteral("გიორგი"));
        const int line = orders::orderLines(*d, 1).front().id;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        queue()->cellDoubleClicked(0, 0);
        QCOMPARE(status(line), int(kitchen::taken));
        QVERIFY(orders::orderLines(*d, 1).front().starttime >= before);
        QCOMPARE(column(queue(), 0), QStringList{QStringLiteral("ხაჭაპური")});
        QCOMPARE(column(work(), 0), QStringList{QStringLiteral("მწვადი")});
        QCOMPARE(work()->item(0, 1)->text(), QStringLiteral("ნიკა"));
        QCOMPARE(work()->item(0, 3)->text(), QStringLiteral("1"));
        QCOMPARE(work()->item(0, 0)->background().color(), QColor(0x80, 0x80, 0x80));

        work()->cellClicked(0, 2); // not a START or END cell
        QCOMPARE(status(line), int(kitchen::taken));
        work()->cellClicked(0, 4);
        QCOMPARE(status(line), int(kitchen::started));
        QCOMPARE(work()->item(0, 0)->background().color(), QColor(0xA6, 0xCA, 0xF0));
        work()->cellClicked(0, 5);
        QCOMPARE(status(line), int(kitchen::finished));
        QVERIFY(orders::orderLines(*d, 1).front().endtime >= before);
        QCOMPARE(work()->rowCount(), 0);

        // A finished line is not on the waiter page either.
        showPage(5);
        filterWaiter(QString(), QString());
        QVERIFY(!column(waiterGrid(), 0).contains(QStringLiteral("მწვადი")));
    }

    // Another station moved the line on after the list was shown: the click changes nothing,
    // says so, and the list shows the line as it now stands.
    void lineMovedOnMeanwhile() {
        chooseCook(QStringLiteral("გიორგი"));
        const int line = orders::orderLines(*d, 1).front().id;
        queue()->cellDoubleClicked(0, 0);
        QCOMPARE(column(work(), 0), QStringList{QStringLiteral("მწვადი")});
        test::exec(*d, QStringLiteral("UPDATE Shekvetebi SET STATUSI = 100 WHERE ID = %1").arg(line));
        QString told;
        test::answerMessageBox(&told);
        work()->cellClicked(0, 4);
        QCOMPARE(told, desktop::lineMovedOn);
        QCOMPARE(status(line), 100);
        QCOMPARE(work()->rowCount(), 0);

        // The waiter's END on a line the cook finished meanwhile.
        const int pastry = orders::orderLines(*d, 1)[1].id;
        showPage(5);
        filterWaiter(QStringLiteral("ნიკა"), QStringLiteral("1"));
        QCOMPARE(column(waiterGrid(), 0), QStringList{QStringLiteral("ხაჭაპური")});
        test::exec(*d, QStringLiteral("UPDATE Shekvetebi SET STATUSI = 4 WHERE ID = %1").arg(pastry));
        told.clear();
        test::answerMessageBox(&told);
        waiterGrid()->cellClicked(0, 5);
        QCOMPARE(told, desktop::lineMovedOn);
        QCOMPARE(status(pastry), int(kitchen::finished));
        QCOMPARE(waiterGrid()->rowCount(), 0);
    }

    // "Refresh 29" down to 0, -1 on the reloading tick, then 29 again.
    void countdown() {
        QCOMPARE(kitchen->counter(), 30); // entering the page asks for a reload
        kitchen->tick();
        QCOMPARE(caption(), QStringLiteral("Refresh -1"));
        QStringList seen;
        for (int i = 0; i < 32; ++i) {
            kitchen->tick();
            seen << caption().mid(8);
        }
        QStringList expected;
        for (int n = 29; n >= -1; --n)
            expected << QString::number(n);
        expected << QStringLiteral("29");
        QCOMPARE(seen, expected);
    }

    // A line written by another connection shows at the next tick, without Refresh and
    // without disturbing the countdown.
    void changeShowsAtTheNextTick() {
        chooseCook(QStringLiteral("გიორგი"));
        QCOMPARE(queue()->rowCount(), 2);
        kitchen->tick();
        QCOMPARE(caption(), QStringLiteral("Refresh 29"));
        db::Db other = scratch->open();
        desk::addDish(other, 3, 1, 1, QStringLiteral("ნიკა"));
        // The news travels on its own (on PostgreSQL through the event loop).
        QTRY_VERIFY(main->changeWatch()->pending());
        kitchen->tick();
        QCOMPARE(queue()->rowCount(), 3);
        QCOMPARE(caption(), QStringLiteral("Refresh 28"));
    }

    // A database that fails is reported once, not on every reload of the timer.
    void failingDatabaseReportedOnce() {
        chooseCook(QStringLiteral("გიორგი"));
        d->execute(QStringLiteral("DROP TABLE uplebebi"));
        QString first;
        test::answerMessageBox(&first);
        for (int i = 0; i < 31; ++i)
            kitchen->tick();
        QVERIFY(!first.isEmpty());
        // A second box would be answered too (into a member that outlives the test) and seen.
        test::answerMessageBox(&laterError);
        for (int i = 0; i < 31; ++i)
            kitchen->tick();
        QCoreApplication::processEvents();
        QVERIFY(laterError.isEmpty());
    }

    void waiterPage() {
        showPage(5);
        auto* waiters = child<QComboBox>(main, "ComboBox8");
        QCOMPARE(waiters->count(), 1); // active waiters only
        QCOMPARE(waiters->itemText(0), QStringLiteral("ნიკა"));

        // Both boxes empty: every kitchen line; taken ones first.
        const std::vector<orders::OrderLine> lines = orders::orderLines(*d, 1);
        kitchen::take(*d, lines[1].id);
        test::exec(*d, QStringLiteral("UPDATE Shekvetebi SET Starttime = '%1' WHERE ID = %2")
                           .arg(dates::toSql(QDateTime::currentDateTime().addSecs(-10 * 60 - 5)))
                           .arg(lines[0].id));
        filterWaiter(QString(), QString());
        QCOMPARE(column(waiterGrid(), 0),
                 (QStringList{QStringLiteral("ხაჭაპური"), QStringLiteral("მწვადი"),
                              QStringLiteral("ფხალი")}));
        QCOMPARE(waiterGrid()->item(1, 4)->text(), QStringLiteral("10"));
        QCOMPARE(waiterGrid()->item(0, 4)->text(), QStringLiteral("0")); // taken just now

        // A passive waiter typed; a table.
        filterWaiter(QStringLiteral("თამარი"), QString());
        QCOMPARE(column(waiterGrid(), 0), QStringList{QStringLiteral("ფხალი")});
        filterWaiter(QString(), QStringLiteral("2"));
        QCOMPARE(column(waiterGrid(), 0), QStringList{QStringLiteral("ფხალი")});

        // END marks the line; it stays, sky blue, and stays listed.
        filterWaiter(QStringLiteral("ნიკა"), QStringLiteral("1"));
        waiterGrid()->cellClicked(1, 3);
        QCOMPARE(status(lines[0].id), int(kitchen::queued));
        waiterGrid()->cellClicked(1, 5);
        QCOMPARE(status(lines[0].id), int(kitchen::markedByWaiter));
        QCOMPARE(waiterGrid()->rowCount(), 2);
        QCOMPARE(waiterGrid()->item(1, 0)->background().color(), QColor(0xA6, 0xCA, 0xF0));
        filterWaiter(QStringLiteral("ნიკა"), QStringLiteral("1"));
        QCOMPARE(column(waiterGrid(), 0),
                 (QStringList{QStringLiteral("ხაჭაპური"), QStringLiteral("მწვადი")}));
    }
};

VELMORA_DB_TEST_MAIN_APP(KitchenTest, QApplication)
#include "tst_kitchen.moc"
