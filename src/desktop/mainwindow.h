#pragma once

#include <QMainWindow>
#include <memory>

class QTabWidget;
class QTimer;

namespace velmora::db {
class ChangeWatch;
}

namespace velmora::desktop {

class KitchenPage;
class OrderWindow;
class PageTabs;
class ReceivingPage;
class ReportsPage;
class SettingsPage;
class TableMap;
class WaiterPage;

// "Velmora": the page control with the restaurant's floor and the other working pages.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `connectionProblem`: why the database cannot be reached, shown at start-up.
    explicit MainWindow(QString connectionProblem = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    TableMap* tableMap() const { return map_; }
    OrderWindow* orderWindow() const { return order_; }
    KitchenPage* kitchenPage() const { return kitchen_; }
    WaiterPage* waiterPage() const { return waiter_; }
    ReceivingPage* receivingPage() const { return receiving_; }
    ReportsPage* reportsPage() const { return reports_; }
    SettingsPage* settingsPage() const { return settings_; }
    PageTabs* pageTabs() const { return tabs_; }
    QTimer* timer() const { return timer_; }
    // The one watch of database changes that the kitchen page, the map and the order window
    // share (each with a reader of its own); none before the start-up made it.
    db::ChangeWatch* changeWatch() const { return watch_.get(); }

    // The start-up work: table rows and pictures, the map, the lists. A failure is shown in
    // the error box and stops the remaining steps.
    void startUp();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openTable(int table);
    // The user picked another page.
    void pageChanged(int index);
    void fillLists();
    // Warns once, at start-up, of the places this account must write and cannot (the
    // database's files and folder, the fiscal printer's folder); the desk goes on.
    void warnUnwritable();

    QTabWidget* pages_;
    PageTabs* tabs_;
    TableMap* map_;
    OrderWindow* order_;
    KitchenPage* kitchen_;
    WaiterPage* waiter_;
    ReceivingPage* receiving_;
    ReportsPage* reports_;
    SettingsPage* settings_;
    QTimer* timer_;
    QTimer* followTimer_;
    std::unique_ptr<db::ChangeWatch> watch_;
    QString connectionProblem_;
    bool started_ = false;
};

} // namespace velmora::desktop
