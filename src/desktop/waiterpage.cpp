/*
 * Shows order lines filtered by waiter and table, and lets a click in the last column mark a line.
 * enter() refills the waiter list, while filter() reads the lines into rows_ and rebuilds the grid
 * from them. Grid row r stands for rows_[r], which is how painting and clicks find their line, so
 * the two must keep the same order and length.
 */
#include "waiterpage.h"

#include "dates.h"
#include "db/database.h"
#include "gui.h"
#include "kitchen.h"
#include "numbers.h"
#include "pictures.h"
#include "waiters.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora::desktop {

namespace {

// Zero-based, so this is the sixth and last column. The picture delegate and the click check both
// rely on it.
constexpr int endColumn = 5;

} // namespace

WaiterPage::WaiterPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel16"));
    bar->setFixedHeight(82);
    auto* filters = new QHBoxLayout(bar);
    waiter_ = new QComboBox(bar);
    waiter_->setObjectName(QStringLiteral("ComboBox8"));
    waiter_->setEditable(true);
    // Typed text serves as a filter value and is not added to the list when Enter is pressed.
    waiter_->setInsertPolicy(QComboBox::NoInsert);
    waiter_->setToolTip(QStringLiteral("ოფიციანტი"));
    waiter_->setFont(sized(font(), 40));
    waiter_->setMinimumWidth(409);
    table_ = new QComboBox(bar);
    table_->setObjectName(QStringLiteral("ComboBox10"));
    table_->setEditable(true);
    table_->setInsertPolicy(QComboBox::NoInsert);
    table_->setToolTip(QStringLiteral("მაგიდა"));
    table_->setFont(sized(font(), 37));
    table_->setMinimumWidth(145);
    auto* filterButton = new QPushButton(QStringLiteral("ფილტრი"), bar);
    filterButton->setObjectName(QStringLiteral("SpeedButton12"));
    filterButton->setFont(sized(font(), 24));
    filters->addWidget(waiter_);
    filters->addWidget(table_);
    filters->addWidget(filterButton);
    filters->addStretch();
    layout->addWidget(bar);
    connect(filterButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { filter(); }); });

    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("DBGrid12"));
    setUpGrid(grid_,
              {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"), QStringLiteral("მაგიდა"),
               QStringLiteral("ოფიციანტი"), QStringLiteral("დრო"), QString()});
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFont(sized(font(), 48));
    grid_->horizontalHeader()->setFont(sized(font(), 21));
    grid_->verticalHeader()->setDefaultSectionSize(75);
    const int widths[] = {200, 119, 119, 200, 80, 100};
    for (int c = 0; c < 6; ++c)
        grid_->setColumnWidth(c, widths[c]);
    // The view does not take ownership of a delegate; the grid as its parent deletes it.
    grid_->setItemDelegateForColumn(endColumn, new PictureDelegate(pictures::finishFlag(), grid_));
    layout->addWidget(grid_, 1);
    connect(grid_, &QTableWidget::cellClicked, this, &WaiterPage::lineClicked);
}

void WaiterPage::enter() {
    guarded(this, [this] {
        QStringList active;
        for (const waiters::Waiter& w : waiters::all(db::threadDb()))
            if (w.mdgomareoba == waiters::active)
                active << w.oficianti;
        // The names are collected before the list is cleared, so a failed read leaves the old list
        // in place.
        waiter_->clear();
        waiter_->addItems(active);
        // Adding items to an empty combo box selects the first one. Without this reset, the next
        // filter would be limited to the first active waiter instead of covering all of them.
        waiter_->setCurrentIndex(-1);
        waiter_->clearEditText();
    });
    resizegrid(grid_, 120);
}

void WaiterPage::filter() {
    // Blanks are kept: only an empty box means every waiter or table.
    const QString waiter =
        waiter_->currentText().isEmpty() ? QStringLiteral("%") : waiter_->currentText();
    const QString table =
        table_->currentText().isEmpty() ? QStringLiteral("%") : table_->currentText();
    // If the query throws, neither rows_ nor the grid has been touched, so they still match each
    // other.
    rows_ = kitchen::waiterLines(db::threadDb(), waiter, table);
    // Taken once, so that the minutes in all rows are measured to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    grid_->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const orders::OrderLine& l = rows_[std::size_t(r)];
        const QString texts[] = {l.kerdziDas,
                                 numbers::general(l.raodenoba),
                                 QString::number(l.tableNum),
                                 l.officiant,
                                 QString::number(dates::wholeMinutesBetween(l.starttime, now)),
                                 QString()};
        for (int c = 0; c < 6; ++c)
            grid_->setItem(r, c, new QTableWidgetItem(texts[c]));
        // Painting comes after the cells are set, because the colour is stored in the items and
        // new items start without one.
        paintRow(r);
    }
}

void WaiterPage::paintRow(int row) {
    const QColor background = statusColor(rows_[std::size_t(row)].statusi);
    for (int c = 0; c < grid_->columnCount(); ++c)
        if (QTableWidgetItem* item = grid_->item(row, c))
            item->setBackground(background);
}

void WaiterPage::lineClicked(int row, int column) {
    if (column != endColumn || row < 0 || row >= int(rows_.size()))
        return;
    guarded(this, [&] {
        // A false result means the line could not be marked from its present state. The grid is
        // reloaded before the user is told, using whatever the filter boxes hold now. The return
        // matters: filter() has replaced rows_, so the row index may belong to another line or to
        // none.
        if (!kitchen::markByWaiter(db::threadDb(), rows_[std::size_t(row)].id)) {
            filter();
            inform(this, lineMovedOn);
            return;
        }
        // The row stays where it is, in the colour of its new state.
        rows_[std::size_t(row)].statusi = kitchen::markedByWaiter;
        paintRow(row);
    });
}

} // namespace velmora::desktop
