// ReportTab: the filter bar, grid and export that every report tab shares.
#include "reporttab.h"

#include "gui.h"
#include "reportfilterbar.h"
#include "reportgrid.h"
#include "spreadsheets.h"

#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::desktop {

ReportTab::ReportTab(const char* name, QString exportTitle, QString exportTemplate,
                     QList<int> widths, QWidget* parent, ColumnFit fit)
    : QWidget(parent), layout_(new QVBoxLayout(this)), exportTitle_(std::move(exportTitle)),
      exportTemplate_(std::move(exportTemplate)), widths_(std::move(widths)), fit_(fit) {
    setObjectName(QString::fromLatin1(name));
    layout_->setContentsMargins(2, 2, 2, 2);
}

ReportFilterBar* ReportTab::makeFilter(const char* name, const QString& title) {
    filter_ = new ReportFilterBar(name, title, this);
    layout_->addWidget(filter_);
    return filter_;
}

// The tab owns both the model and the grid. Stretch 1 hands the spare height to the grid, so the
// filter bar above and a footer added later keep their natural height.
void ReportTab::makeGrid(const char* gridName, std::vector<ReportColumn> columns) {
    model_ = new ReportModel(std::move(columns), this);
    grid_ = reportGrid(QString::fromLatin1(gridName), model_, this);
    layout_->addWidget(grid_, 1);
}

// Reads the buttons off the bar, so makeFilter() and the subclass's calls that add the buttons
// have to come first. A bar without a prepare button is accepted, and prepare() is then not
// connected here.
void ReportTab::connectFilter() {
    connect(filter_->searchButton(), &QPushButton::clicked, this,
            guardedSlot(this, &ReportTab::search));
    if (QPushButton* prepare = filter_->prepareButton())
        connect(prepare, &QPushButton::clicked, this, guardedSlot(this, &ReportTab::prepare));
    connect(filter_->exportButton(), &QToolButton::clicked, this,
            guardedSlot(this, &ReportTab::exportGrid));
}

void ReportTab::setColumnWidths() {
    fitFirstColumn(grid_, widths_);
}

// A resize may arrive before makeGrid() has run, hence the null check. The call is virtual, so a
// subclass's own layout is used.
void ReportTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (grid_ && fit_ == ColumnFit::OnResize)
        setColumnWidths();
}

void ReportTab::exportGrid() {
    excellgo(exportTitle_, exportTemplate_, grid_);
}

void fitFirstColumn(QTableView* grid, const QList<int>& widths) {
    // With widths 100 and 70, rest becomes 220: a grid 800 wide gives the first column 580, while
    // one 300 wide would leave 80 and gets the minimum of 100 instead.
    int rest = 50;
    for (int w : widths)
        rest += w;
    grid->setColumnWidth(0, std::max(grid->width() - rest, 100));
    for (int c = 0; c < widths.size(); ++c)
        grid->setColumnWidth(c + 1, widths[c]);
}

} // namespace velmora::desktop
