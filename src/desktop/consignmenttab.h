#pragma once

#include "debts.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;

namespace velmora::desktop {

class ReportModel;

// "კონსიგნაცია" of the reports: the debts to suppliers or of clients, filtered by name and
// number, with the totals of debt and paid amount. A click in the paid column types over the
// paid amount; a click on the delete mark deletes the debt after a question.
class ConsignmentTab : public QWidget {
    Q_OBJECT

public:
    explicit ConsignmentTab(QWidget* parent = nullptr);

    // The tab became current: column widths, then the search.
    void prepare();
    // "ძებნა": the debts of the chosen kind and the boxes, with their totals.
    void search();
    // The grid in a new spreadsheet.
    void exportGrid();

private:
    void cellClicked(const QModelIndex& index);
    void showTotals();

    QRadioButton* supplier_;
    QRadioButton* client_;
    QLineEdit* name_;
    QLineEdit* number_;
    QPushButton* searchButton_;
    QPushButton* prepareButton_;
    QToolButton* export_;
    ReportModel* model_;
    QTableView* grid_;
    QLabel* debt_;
    QLabel* paid_;
    // The filter of the last search, for the totals.
    debts::Filter filter_;
};

} // namespace velmora::desktop
