#pragma once

#include "reporttab.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;

namespace velmora::desktop {

class DayBox;

// "რეალიზაცია" of the reports: the order lines of a period, filtered by order, waiter, table
// and dish, with the totals of quantity, cost, sales, service, consignment and cash.
class SalesTab : public ReportTab {
    Q_OBJECT

public:
    explicit SalesTab(QWidget* parent = nullptr);

    // The lists of the waiter and table boxes: every waiter, every table number.
    void setLists(const QStringList& waiters, const QStringList& tables);
    // The reports page was entered: both days today, the design's column widths. No search.
    void enter();
    // "ძებნა": the lines of the filter and the footer.
    void search() override;

protected:
    // The order number and the dates 100 pixels, the dish and the waiter sharing the rest.
    void setColumnWidths() override;

private:
    void dishTyped(const QString& text);

    QLineEdit* usernum_;
    QComboBox* waiter_;
    QComboBox* table_;
    QComboBox* dish_;
    DayBox* first_;
    DayBox* last_;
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
