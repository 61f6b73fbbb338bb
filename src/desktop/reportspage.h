#pragma once

#include <QStringList>
#include <QWidget>

class QTabWidget;

namespace velmora::desktop {

class ConsignmentTab;
class DeletionsTab;
class ReceiptsTab;
class SalesTab;
class WarehouseTab;

// "რეპორტები": the report tabs, at the bottom: sales, receipts, warehouse, consignment,
// deletions.
class ReportsPage : public QWidget {
    Q_OBJECT

public:
    explicit ReportsPage(QWidget* parent = nullptr);

    // The page became current: the sales tab, both its days today, its column widths.
    void enter();
    // The sales filter's lists: every waiter and every table number.
    void setLists(const QStringList& waiters, const QStringList& tables);

    QTabWidget* tabs() const { return tabs_; }
    SalesTab* sales() const { return sales_; }
    ReceiptsTab* receipts() const { return receipts_; }
    WarehouseTab* warehouse() const { return warehouse_; }
    ConsignmentTab* consignment() const { return consignment_; }
    DeletionsTab* deletions() const { return deletions_; }

private:
    // The user picked another tab: the receipts, warehouse, consignment and deletions tabs
    // prepare themselves.
    void tabChanged(int index);

    QTabWidget* tabs_;
    SalesTab* sales_;
    ReceiptsTab* receipts_;
    WarehouseTab* warehouse_;
    ConsignmentTab* consignment_;
    DeletionsTab* deletions_;
};

} // namespace velmora::desktop
