/*
 * Builds the main window with its six tabbed pages, starts the database work once the window is on
 * screen, and passes control to the page or the order window the user picks. The constructor
 * creates pages, timers and connections; the first show event queues startUp(), which checks
 * connection and schema, fills the map and the lists, and hands one shared watch to the kitchen
 * page, the map and the order window. From then on followTimer_ polls the map and the order window
 * for changes. A click on a table goes through openTable() to the order window, whose
 * tablesChanged signal comes back to refresh the map.
 */
#include "mainwindow.h"

#include "db/changes.h"
#include "db/database.h"
#include "db/error.h"
#include "db/schema.h"
#include "gui.h"
#include "kitchenpage.h"
#include "orders.h"
#include "orderwindow.h"
#include "pagetabs.h"
#include "receivingpage.h"
#include "reportspage.h"
#include "settingspage.h"
#include "stock.h"
#include "tablemap.h"
#include "waiterpage.h"
#include "waiters.h"
#include "writechecks.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::desktop {

namespace {
// These indexes must match the order of the constructor's pages array; the floor is index 0. If an
// entry moves there and not here, a page's contents land under another tab's caption and
// pageChanged() serves the wrong page.
constexpr int receivingPageIndex = 1;
constexpr int reportsPageIndex = 2;
constexpr int settingsPageIndex = 3;
constexpr int kitchenPageIndex = 4;
constexpr int waiterPageIndex = 5;
} // namespace

MainWindow::MainWindow(QString connectionProblem, QWidget* parent)
    : QMainWindow(parent), connectionProblem_(std::move(connectionProblem)) {
    setObjectName(QStringLiteral("Velmora"));
    setWindowTitle(QStringLiteral("Velmora"));
    resize(1067, 540);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    pages_ = new QTabWidget(central);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->setTabPosition(QTabWidget::South);
    QFont tabs = pages_->font();
    tabs.setPixelSize(21);
    tabs.setBold(true);
    pages_->tabBar()->setFont(tabs);
    centralLayout->addWidget(pages_, 1);
    setCentralWidget(central);

    const std::pair<const char*, QString> pages[] = {
        {"TabSheet1", QStringLiteral("შეკვეთა")},   {"TabSheet5", QStringLiteral("მიღება")},
        {"tabsheet2", QStringLiteral("რეპორტები")}, {"TabSheet3", QStringLiteral("პარამეტრები")},
        {"TabSheet10", QStringLiteral("პოვარი")},   {"TabSheet11", QStringLiteral("ოფიციანტი")},
    };
    // Each tab starts as an empty widget, so that pages_->widget(index) below already finds a
    // parent for the contents.
    for (const auto& [name, caption] : pages) {
        auto* page = new QWidget(pages_);
        page->setObjectName(QString::fromLatin1(name));
        pages_->addTab(page, caption);
    }
    // The tabs wrap into rows below the pages rather than scrolling.
    tabs_ = new PageTabs(pages_, central);
    centralLayout->addWidget(tabs_);

    QWidget* floor = pages_->widget(0);
    auto* floorLayout = new QVBoxLayout(floor);
    floorLayout->setContentsMargins(0, 0, 0, 0);
    map_ = new TableMap(floor);
    floorLayout->addWidget(map_);

    receiving_ = new ReceivingPage(pages_->widget(receivingPageIndex));
    (new QVBoxLayout(pages_->widget(receivingPageIndex)))->addWidget(receiving_);
    reports_ = new ReportsPage(pages_->widget(reportsPageIndex));
    (new QVBoxLayout(pages_->widget(reportsPageIndex)))->addWidget(reports_);
    settings_ = new SettingsPage(pages_->widget(settingsPageIndex));
    (new QVBoxLayout(pages_->widget(settingsPageIndex)))->addWidget(settings_);
    // What the settings store takes effect at once: lists and the floor are read again.
    connect(settings_, &SettingsPage::saved, this, [this] {
        guarded(this, [this] {
            fillLists();
            map_->createTables();
            map_->refresh();
        });
    });
    kitchen_ = new KitchenPage(pages_->widget(kitchenPageIndex));
    (new QVBoxLayout(pages_->widget(kitchenPageIndex)))->addWidget(kitchen_);
    waiter_ = new WaiterPage(pages_->widget(waiterPageIndex));
    (new QVBoxLayout(pages_->widget(waiterPageIndex)))->addWidget(waiter_);

    // The kitchen's timer runs from the start until the first page switch, and afterwards
    // only while the kitchen page is shown.
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, kitchen_, &KitchenPage::tick);
    timer_->start();
    // Connected only after the tabs and all pages exist: adding the first tab makes it current and
    // emits currentChanged, and pageChanged() uses kitchen_ and timer_ at every call.
    connect(pages_, &QTabWidget::currentChanged, this, &MainWindow::pageChanged);

    // The floor and an open order follow changes made elsewhere (the devices' service,
    // another station) without Refresh; each looks only when it can show them.
    followTimer_ = new QTimer(this);
    followTimer_->setObjectName(QStringLiteral("followTimer"));
    // Not started here: startUp() starts it after the watch has been handed to the map and the
    // order window.
    followTimer_->setInterval(500);

    order_ = new OrderWindow(this);
    connect(map_, &TableMap::tableClicked, this, &MainWindow::openTable);
    connect(order_, &OrderWindow::tablesChanged, this,
            [this] { guarded(this, [this] { map_->refresh(); }); });
    connect(followTimer_, &QTimer::timeout, this, [this] {
        map_->followChanges();
        order_->followChanges();
    });
}

// watch_ is destroyed with this class's members, before the base class deletes the child widgets
// that were given it; no poll is to reach them in between.
MainWindow::~MainWindow() {
    followTimer_->stop();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (started_)
        return;
    // A window gets a show event each time it is shown again; the flag lets only the first one
    // queue the start-up.
    started_ = true;
    // Once the window is on screen, so that an error box has it behind.
    QTimer::singleShot(0, this, &MainWindow::startUp);
}

void MainWindow::startUp() {
    guarded(this, [this] {
        // Thrown rather than shown directly, so that a bad connection file takes the same path as
        // any other failure: the error box, and none of the steps below.
        if (!connectionProblem_.isEmpty())
            throw db::ConnectionFileError(connectionProblem_);
        db::requireSchema(db::threadDb());
        warnUnwritable();
        map_->createTables();
        map_->refresh();
        fillLists();
        kitchen_->fillCooks();
        // The watch comes last, so after an earlier failure there is none and followTimer_ stays
        // stopped. A repeated call keeps the first watch, which the three users already hold.
        if (!watch_) {
            watch_ = std::make_unique<db::ChangeWatch>(db::defaultDatabase());
            kitchen_->setChangeWatch(*watch_);
            map_->setChangeWatch(*watch_);
            order_->setChangeWatch(*watch_);
            followTimer_->start();
        }
    });
    // Reached after a failure too. With the signal blocked, pageChanged() does not run and so does
    // not stop the kitchen's timer; the tab rows are told by hand.
    const QSignalBlocker block(pages_);
    pages_->setCurrentIndex(0);
    tabs_->showCurrent();
}

// Runs inside the guarded steps of startUp(): the box holds up the map and the lists until it is
// closed, and they are filled afterwards.
void MainWindow::warnUnwritable() {
    const QStringList places = writechecks::unwritableForDesk(db::threadDb());
    if (!places.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Velmora"), writechecks::warning(places));
}

void MainWindow::pageChanged(int index) {
    if (index == receivingPageIndex)
        guarded(this, [this] { receiving_->prepare(); });
    // Every switch stops the timer and leaves the kitchen page, whichever page was shown, so only
    // the kitchen branch has to start it again. Going from index 4 to 2, for example, stops the
    // ticks and then enters the reports.
    timer_->stop();
    kitchen_->leave();
    if (index == reportsPageIndex) {
        reports_->enter();
    } else if (index == settingsPageIndex) {
        settings_->enter();
    } else if (index == kitchenPageIndex) {
        kitchen_->enter();
        timer_->start();
    } else if (index == waiterPageIndex) {
        waiter_->enter();
    }
}

// The order window is offered the active waiters only, the reports all of them: with three waiters
// of whom one is inactive, the lists hold two and three names.
void MainWindow::fillLists() {
    db::Db& db = db::threadDb();
    QStringList active;
    QStringList everyone;
    for (const waiters::Waiter& w : waiters::all(db)) {
        everyone << w.oficianti;
        if (w.mdgomareoba == waiters::active)
            active << w.oficianti;
    }
    order_->setLists(stock::types(db), active);
    reports_->setLists(everyone, orders::tableNumbers(db));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The floor follows the window's width. A database problem is reported by the start-up
    // and the Refresh button rather than by every resize step.
    if (started_ && connectionProblem_.isEmpty()) {
        try {
            map_->refresh();
        } catch (const Error&) {
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    map_->stopRefreshing();
    QMainWindow::closeEvent(event);
}

void MainWindow::openTable(int table) {
    // Told to the map first, because openTable() returns only when the order window has been
    // closed again.
    map_->setLastOpened(table);
    order_->openTable(table);
}

} // namespace velmora::desktop
