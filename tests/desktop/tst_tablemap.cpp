// The main window and its table map, offscreen, on the engine under test.
#include "billing.h"
#include "db/changes.h"
#include "db/query.h"
#include "db/schema.h"
#include "desk.h"
#include "elsewhere.h"
#include "mainwindow.h"
#include "orders.h"
#include "orderwindow.h"
#include "pagetabs.h"
#include "pictures.h"
#include "scratchdb.h"
#include "settingspage.h"
#include "tablemap.h"
#include "widgettest.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace velmora;
using desktop::MainWindow;
using desktop::TablePicture;

namespace {

bool shows(TablePicture* p, bool busy) {
    return p->pixmap().toImage() == desktop::pictures::numberedTable(busy, p->number()).toImage();
}

} // namespace

class TableMapTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScratchDatabase> scratch;

    // A fresh database with `tables` tables in the settings and no table rows.
    db::Db fresh(int tables) {
        scratch = std::make_unique<test::ScratchDatabase>();
        db::Db d = scratch->openWithSchema();
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = %1").arg(tables));
        db::setDefaultDatabase(scratch->settings());
        return d;
    }

    // Makes the floor `width` pixels wide and lays it out again.
    static void setFloorWidth(desktop::TableMap* map, int width) {
        map->findChild<QScrollArea*>(QStringLiteral("ScrollBox1"))->resize(width, 400);
        map->refresh();
    }

private Q_SLOTS:
    void cleanup() {
        db::closeThreadDb();
        scratch.reset();
    }

    void frame() {
        fresh(0);
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora"));
        auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QVERIFY(pages);
        QCOMPARE(pages->tabPosition(), QTabWidget::South);
        const QStringList captions = {QStringLiteral("შეკვეთა"),   QStringLiteral("მიღება"),
                                      QStringLiteral("რეპორტები"), QStringLiteral("პარამეტრები"),
                                      QStringLiteral("პოვარი"),    QStringLiteral("ოფიციანტი")};
        QCOMPARE(pages->count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(pages->tabText(i), captions[i]);
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("Button2"))->text(),
                 QStringLiteral("Refresh"));
    }

    // First start: every table gets its row and its picture, all free.
    void firstStart() {
        db::Db d = fresh(12);
        MainWindow w;
        w.startUp();
        desktop::TableMap* map = w.tableMap();
        QCOMPARE(map->pictureCount(), 12);
        const std::vector<orders::TableState> rows = orders::allTables(d);
        QCOMPARE(rows.size(), std::size_t(12));
        for (const orders::TableState& t : rows) {
            QCOMPARE(t.busy, 0);
            QCOMPARE(t.usernum, 0);
        }
        for (int n = 1; n <= 12; ++n) {
            TablePicture* p = map->findChild<TablePicture*>(QStringLiteral("img%1").arg(n));
            QVERIFY(p);
            QCOMPARE(p->toolTip(), QString::number(n));
            QVERIFY(shows(p, false));
        }
    }

    // 1059 pixels wide with 114-pixel pictures: nine columns, rows at 5 and 105.
    void placement() {
        fresh(12);
        MainWindow w;
        w.startUp();
        desktop::TableMap* map = w.tableMap();
        setFloorWidth(map, 1059);
        for (int n = 1; n <= 9; ++n)
            QCOMPARE(map->picture(n)->pos(), QPoint(50 + (n - 1) * 110, 5));
        QCOMPARE(map->picture(10)->pos(), QPoint(50, 105));
        QCOMPARE(map->picture(12)->pos(), QPoint(270, 105));
        // Narrower than a picture: one column.
        setFloorWidth(map, 60);
        QCOMPARE(map->picture(2)->pos(), QPoint(50, 105));
    }

    // A database that cannot be reached is shown in the error box; the window still opens.
    void unreachableDatabase() {
        fresh(0);
        MainWindow w(QStringLiteral("Connection file /x/kavshiri.udl not found."));
        QString shown;
        test::answerMessageBox(&shown);
        w.startUp();
        QCOMPARE(shown, QStringLiteral("Connection file /x/kavshiri.udl not found."));
        QCOMPARE(w.tableMap()->pictureCount(), 1);

        // A database without the tables names the command that makes them.
        db::closeThreadDb();
        scratch = std::make_unique<test::ScratchDatabase>();
        scratch->open(); // created, but without tables
        db::setDefaultDatabase(scratch->settings());
        MainWindow second;
        test::answerMessageBox(&shown);
        second.startUp();
        QVERIFY2(shown.contains(QStringLiteral("velmora-db init")), qPrintable(shown));
    }

    // A table whose row cannot be read shows the error and opens nothing; without a database
    // every later action repeats the start-up's message.
    void tableThatCannotBeRead() {
        db::Db d = fresh(3);
        MainWindow w;
        w.startUp();
        d.execute(QStringLiteral("DROP TABLE busytable"));
        test::ModalWatcher watcher;
        QTest::mouseClick(w.tableMap()->picture(2), Qt::LeftButton);
        QCOMPARE(watcher.messages.size(), 1);
        QVERIFY(watcher.dialogs.isEmpty());

        const QString why = QStringLiteral("Connection file /x/kavshiri.udl not found.");
        db::setNoDefaultDatabase(why);
        MainWindow second(why);
        second.startUp();
        QTest::mouseClick(second.tableMap()->picture(1), Qt::LeftButton);
        QCOMPARE(watcher.messages.mid(1), (QStringList{why, why}));
        QVERIFY(watcher.dialogs.isEmpty());
    }

    // The window fits a 1024 × 768 screen whatever page is shown; the page tabs wrap into
    // rows rather than scroll.
    void smallScreen() {
        fresh(0);
        MainWindow w;
        QVERIFY2(w.minimumSizeHint().width() <= 1024,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        w.resize(1024, 768);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        desktop::PageTabs* tabs = w.pageTabs();
        for (int i = 0; i < pages->count(); ++i) {
            tabs->tab(i)->click();
            QCOMPARE(pages->currentIndex(), i);
            QCoreApplication::processEvents();
            QCOMPARE(w.width(), 1024);
        }

        for (int i = 0; i < pages->count(); ++i)
            QVERIFY(tabs->rect().contains(tabs->tab(i)->geometry()));

        // Narrower than one row of tabs: they wrap, each one whole and inside.
        QTabWidget narrowPages;
        for (int i = 0; i < pages->count(); ++i)
            narrowPages.addTab(new QWidget, pages->tabText(i));
        desktop::PageTabs narrow(&narrowPages, nullptr);
        const int oneRow = narrow.sizeHint().width();
        QCOMPARE(narrow.rowsFor(oneRow), 1);
        QCOMPARE(narrow.rowsFor(oneRow - 1), 2);
        narrow.resize(oneRow - 1, 10);
        narrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&narrow));
        QCOMPARE(narrow.height(), 2 * narrow.tab(0)->height());
        for (int i = 0; i < pages->count(); ++i)
            QVERIFY(narrow.rect().contains(narrow.tab(i)->geometry()));
        QVERIFY(narrow.tab(pages->count() - 1)->y() > 0);
    }

    // Before the first refresh table 1 shows a black table on white.
    void startPicture() {
        fresh(0);
        MainWindow w;
        const QImage picture = w.tableMap()->picture(1)->pixmap().toImage();
        QCOMPARE(picture, desktop::pictures::startPicture().toImage());
        QCOMPARE(picture.pixelColor(2, 2), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(49, 48), QColor(Qt::black));
    }

    void noTables() {
        db::Db d = fresh(0);
        MainWindow w;
        w.startUp();
        QCOMPARE(w.tableMap()->pictureCount(), 1);
        QCOMPARE(w.tableMap()->picture(1)->pos(), QPoint(50, 5));
        QVERIFY(orders::allTables(d).empty());
    }

    // Busy only with exactly one row whose Busy is 1; a count raised at another station gets
    // its pictures at the refresh; after a close was asked for, the refresh does nothing.
    void states() {
        db::Db d = fresh(4);
        MainWindow w;
        w.startUp();
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = 1 WHERE TableNum IN (2, 3)"));
        test::exec(
            d, QStringLiteral("INSERT INTO busytable (Busy, TableNum, USERNUM) VALUES (0, 3, 0)"));
        test::exec(d, QStringLiteral("UPDATE Parametres SET Tables = 6"));
        desktop::TableMap* map = w.tableMap();
        w.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        QVERIFY(shows(map->picture(1), false));
        QVERIFY(shows(map->picture(2), true));
        QVERIFY(shows(map->picture(3), false));
        QCOMPARE(map->pictureCount(), 6);
        QVERIFY(shows(map->picture(6), false));

        w.close();
        test::exec(d, QStringLiteral("UPDATE busytable SET Busy = 1 WHERE TableNum = 1"));
        map->refresh();
        QVERIFY(shows(map->picture(1), false));
    }

    // A table occupied through another connection turns busy on the floor on screen without
    // Refresh, and the floor stays scrolled where it was. A floor that is not on screen leaves
    // the news until it is shown again.
    void followsChangesMadeElsewhere() {
        db::Db d = fresh(40);
        MainWindow w;
        w.resize(700, 500);
        w.show(); // starts up
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.changeWatch());
        desktop::TableMap* map = w.tableMap();
        QScrollBar* bar = test::child<QScrollArea>(&w, "ScrollBox1")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();

        test::elsewhere::setBusy(d, 38, 1);
        QTRY_VERIFY_WITH_TIMEOUT(shows(map->picture(38), true), 5000);
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(shows(map->picture(37), false));

        auto* pages = test::child<QTabWidget>(&w, "PageControl1");
        pages->setCurrentIndex(1);
        test::elsewhere::setBusy(d, 38, 0);
        QTRY_VERIFY(w.changeWatch()->pending());
        map->followChanges();
        QVERIFY(shows(map->picture(38), true));
        pages->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(shows(map->picture(38), false), 5000);
    }

    // A count lowered below a busy table keeps that table on the floor, after the others,
    // until it is cleared; then its row and its picture go. Cleared from its order window,
    // opened by a click on the picture, the picture leaves once that click has returned.
    void busyTablePastTheCount() {
        db::Db d = fresh(9);
        test::exec(d, QStringLiteral("INSERT INTO kerdzebi (Dasaxeleba, gasayidi, tipi, "
                                     "raodenoba) VALUES ('ლუდი', 5, 'სასმელი', 50)"));
        MainWindow w;
        w.startUp();
        desk::addDish(d, 8, 1, 1, QStringLiteral("ნიკა"));
        {
            test::ModalWatcher answers;
            desktop::SettingsPage* page = w.settingsPage();
            test::child<QLineEdit>(page, "magraod")->setText(QStringLiteral("4"));
            test::child<QLineEdit>(page, "mompr")->setText(QStringLiteral("10"));
            test::child<QPushButton>(page, "Button5")->click();
            QCOMPARE(answers.messages.size(), 1);
        }
        desktop::TableMap* map = w.tableMap();
        QCOMPARE(map->pictureCount(), 5);
        QVERIFY(!map->picture(5));
        QVERIFY(shows(map->picture(8), true));
        setFloorWidth(map, 1059);
        QCOMPARE(map->picture(8)->pos(), QPoint(490, 5)); // where table 5's was
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable")), 5);

        QPointer<TablePicture> eight = map->picture(8);
        bool leftDuringTheClick = false;
        test::whenModal(QStringLiteral("shekvetebi"), [&](QWidget* window) {
            const int order = orders::findTable(d, 8).usernum;
            std::vector<int> lines;
            for (const orders::OrderLine& l : orders::orderLines(d, order))
                lines.push_back(l.id);
            billing::clearTable(d, 8, order, lines, 10, std::nullopt);
            map->refresh();
            leftDuringTheClick = eight && eight->isHidden() && !map->picture(8);
            static_cast<QDialog*>(window)->reject();
        });
        QTest::mouseClick(eight, Qt::LeftButton);
        QVERIFY(leftDuringTheClick);
        QCOMPARE(map->pictureCount(), 4);
        map->refresh();
        QVERIFY(eight.isNull());
        QCOMPARE(test::count(d, QStringLiteral("SELECT COUNT(*) FROM busytable")), 4);
    }

    // What the settings page stores takes effect at once, without a restart: the floor's
    // table count, the order window's waiters and dish types.
    void settingsTakeEffectAtOnce() {
        db::Db d = fresh(6);
        MainWindow w;
        w.startUp();
        QCOMPARE(w.tableMap()->pictureCount(), 6);
        desktop::SettingsPage* page = w.settingsPage();
        test::ModalWatcher answers;
        test::child<QLineEdit>(page, "magraod")->setText(QStringLiteral("9"));
        test::child<QLineEdit>(page, "mompr")->setText(QStringLiteral("10"));
        test::child<QPushButton>(page, "Button5")->click();
        QCOMPARE(w.tableMap()->pictureCount(), 9);
        QVERIFY(shows(w.tableMap()->picture(9), false));
        test::child<QLineEdit>(page, "magraod")->setText(QStringLiteral("4"));
        test::child<QPushButton>(page, "Button5")->click();
        QCOMPARE(w.tableMap()->pictureCount(), 4);

        test::child<QLineEdit>(page, "Edit1")->setText(QStringLiteral("ანა"));
        test::child<QPushButton>(page, "Button4")->click();
        test::child<QLineEdit>(page, "Edit9")->setText(QStringLiteral("ჩაი"));
        test::child<QComboBox>(page, "ComboBox4")->setEditText(QStringLiteral("ცხელი სასმელი"));
        test::child<QLineEdit>(page, "Edit10")->setText(QStringLiteral("2"));
        test::child<QPushButton>(page, "Button9")->click();
        auto* waiters = test::child<QComboBox>(w.orderWindow(), "ComboBox1");
        QCOMPARE(waiters->findText(QStringLiteral("ანა")), 0);
        auto* types = test::child<QTabBar>(w.orderWindow(), "TabControl1");
        QStringList tabs;
        for (int i = 0; i < types->count(); ++i)
            tabs << types->tabText(i);
        QVERIFY2(tabs.contains(QStringLiteral("ცხელი სასმელი")), qPrintable(tabs.join(u',')));
        QCOMPARE(answers.messages,
                 (QStringList{"შენახულია!!!", "შენახულია!!!", "ანა გააქტიურებულია!!!"}));
    }
};

VELMORA_DB_TEST_MAIN_APP(TableMapTest, QApplication)
#include "tst_tablemap.moc"
