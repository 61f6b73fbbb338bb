/*
 * Builds the reports page, five report tabs in a QTabWidget, and decides when each tab gets ready.
 * A switch by the user reaches tabChanged(), which runs that tab's prepare() inside guarded().
 * Entering the page goes through enter() instead, which selects the sales tab silently and calls
 * its own enter(). The Tab enum, the addTab() calls and the array in tabChanged() share one order,
 * so they have to change together.
 */
#include "reportspage.h"

#include "consignmenttab.h"
#include "deletionstab.h"
#include "gui.h"
#include "receiptstab.h"
#include "salestab.h"
#include "warehousetab.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora::desktop {

namespace {
enum Tab { salesTab, receiptsTab, warehouseTab, consignmentTab, deletionsTab };

// The wrapper page takes the given object name, so the content keeps the name it sets for itself.
// The wrapper owns the content as its Qt parent; the pointer returned is only for access.
template <class T> T* addTab(QTabWidget* tabs, const char* name, const QString& caption) {
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new T(page);
    layout->addWidget(content);
    tabs->addTab(page, caption);
    return content;
}
} // namespace

ReportsPage::ReportsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("PageControl2"));
    tabs_->setTabPosition(QTabWidget::South);
    layout->addWidget(tabs_);
    // In index order; the deletions tab comes last although it was added after the others.
    sales_ = addTab<SalesTab>(tabs_, "TabSheet4", QStringLiteral("რეალიზაცია"));
    receipts_ = addTab<ReceiptsTab>(tabs_, "TabSheet6", QStringLiteral("მიღება"));
    warehouse_ = addTab<WarehouseTab>(tabs_, "TabSheet7", QStringLiteral("საწყობი"));
    consignment_ = addTab<ConsignmentTab>(tabs_, "TabSheet8", QStringLiteral("კონსიგნაცია"));
    deletions_ = addTab<DeletionsTab>(tabs_, "TabSheet9", QStringLiteral("წაშლები"));
    // Connected last: adding the first tab already moves the current index from -1 to 0, and
    // tabChanged() would then read tab pointers that are not set yet.
    connect(tabs_, &QTabWidget::currentChanged, this, &ReportsPage::tabChanged);
}

void ReportsPage::enter() {
    {
        // Blocks only the tab widget's own signals, so the visible page still switches but
        // tabChanged() is not called on the way in.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(salesTab);
    }
    sales_->enter();
}

void ReportsPage::setLists(const QStringList& waiters, const QStringList& tables) {
    sales_->setLists(waiters, tables);
}

void ReportsPage::tabChanged(int index) {
    // In index order; the sales tab is prepared by enter() instead (its prepare() does nothing).
    ReportTab* const inOrder[] = {sales_, receipts_, warehouse_, consignment_, deletions_};
    // QTabWidget reports -1 when it has no current tab, which would read before the start of the
    // array.
    if (index < salesTab || index > deletionsTab)
        return;
    guarded(this, [tab = inOrder[index]] { tab->prepare(); });
}

} // namespace velmora::desktop
