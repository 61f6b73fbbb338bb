#pragma once

#include <QMainWindow>

class QTabWidget;

namespace velmora::desktop {

class OrderWindow;
class TableMap;

// "Velmora": the page control with the restaurant's floor and the other working pages.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `connectionProblem`: why the database cannot be reached, shown at start-up.
    explicit MainWindow(QString connectionProblem = QString(), QWidget* parent = nullptr);

    TableMap* tableMap() const { return map_; }
    OrderWindow* orderWindow() const { return order_; }

    // The start-up work: table rows and pictures, the map, the lists. A failure is shown in
    // the error box and stops the remaining steps.
    void startUp();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openTable(int table);
    void fillLists();

    QTabWidget* pages_;
    TableMap* map_;
    OrderWindow* order_;
    QString connectionProblem_;
    bool started_ = false;
};

} // namespace velmora::desktop
