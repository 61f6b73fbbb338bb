#pragma once

#include "debts.h"
#include "reporttab.h"

class QLabel;
class QLineEdit;
class QModelIndex;
class QRadioButton;

namespace velmora::desktop {

// "კონსიგნაცია" of the reports: the debts to suppliers or of clients, filtered by name and
// number, with the totals of debt and paid amount. A click in the paid column types over the
// paid amount; a click on the delete mark deletes the debt after a question.
class ConsignmentTab : public ReportTab {
    Q_OBJECT

public:
    explicit ConsignmentTab(QWidget* parent = nullptr);

    // The tab became current: column widths, then the search.
    void prepare() override;
    // "ძებნა": the debts of the chosen kind and the boxes, with their totals.
    void search() override;

private:
    void cellClicked(const QModelIndex& index);
    void showTotals();

    QRadioButton* supplier_;
    QRadioButton* client_;
    QLineEdit* name_;
    QLineEdit* number_;
    QLabel* debt_;
    QLabel* paid_;
    // The filter of the last search, for the totals (the bar is ReportTab::filter_).
    debts::Filter searched_;
};

} // namespace velmora::desktop
