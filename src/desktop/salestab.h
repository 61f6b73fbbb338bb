#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace velmora::desktop {

class DayBox;

class ReportModel;

// "რეალიზაცია" of the reports: the order lines of a period, filtered by order, waiter, table
// and dish, with the totals of quantity, cost, sales, service, consignment and cash.
class SalesTab : public QWidget {
    Q_OBJECT

public:
    explicit SalesTab(QWidget* parent = nullptr);

    // The lists of the waiter and table boxes: every waiter, every table number.
    void setLists(const QStringList& waiters, const QStringList& tables);
    // The reports page was entered: both days today, the design's column widths. No search.
    void enter();
    // "ძებნა": the lines of the filter and the footer.
    void search();
    // The grid in a new spreadsheet.
    void exportGrid();

private:
    void dishTyped(const QString& text);
    void setColumnWidths();

    QLineEdit* usernum_;
    QComboBox* waiter_;
    QComboBox* table_;
    QComboBox* dish_;
    DayBox* first_;
    DayBox* last_;
    QPushButton* searchButton_;
    QToolButton* export_;
    ReportModel* model_;
    QTableView* grid_;
    QLabel* quantity_;
    QLabel* tables_;
    QLabel* cost_;
    QLabel* sales_;
    QLabel* salesNet_;
    QLabel* service_;
    QLabel* consignment_;
    QLabel* cash_;
};

} // namespace velmora::desktop
