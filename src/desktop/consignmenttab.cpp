/*
 * Shows a filtered list of debts with their totals, and lets the user change a paid amount or
 * delete a debt. search() keeps the state of the boxes in searched_, and both the grid's reader
 * and showTotals() work from it, so rows and totals answer the same filter. Cells are read-only
 * until a click in the paid column. A typed amount goes through the model's writer to
 * debts::setPaid(), and the model's dataChanged signal then renews the totals.
 */
#include "consignmenttab.h"

#include "db/database.h"
#include "debts.h"
#include "decimalkeyfilter.h"
#include "gui.h"
#include "pictures.h"
#include "reportfilterbar.h"
#include "reportgrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace velmora::desktop {

namespace {

// Columns count from 0 in the order of the makeGrid() list. The values search() puts in each row
// follow the same order, so a moved column means changing all three places.
constexpr int paidColumn = 2;
constexpr int deleteColumn = 5;

const QString deleteQuestion = QStringLiteral("ნამდვილად გსურთ ვალაის წაშლა?");

// The paid amount is typed through the number boxes' key filter.
class PaidDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class chooses the editor by the cell's value, so the filter is installed only when
    // that turns out to be a line edit.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            DecimalKeyFilter::install(edit);
        return editor;
    }
};

QLabel* totalLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(sized(parent->font(), 16));
    label->setMinimumWidth(120);
    return label;
}

} // namespace

ConsignmentTab::ConsignmentTab(QWidget* parent)
    : ReportTab("ConsignmentTab", QStringLiteral("კონსიგნაცია"), QStringLiteral("R_konsignacia"),
                {100, 100, 100, 100, 30}, parent, ColumnFit::WhenAsked) {
    // The filter.
    ReportFilterBar* filter = makeFilter("GroupBox9", QStringLiteral("კონსიგნაცია"));
    supplier_ = new QRadioButton(QStringLiteral("მომწოდებელი"), filter);
    supplier_->setObjectName(QStringLiteral("RadioButton1"));
    // setChecked() does not emit clicked, the signal connected below, so this starts no search.
    supplier_->setChecked(true);
    client_ = new QRadioButton(QStringLiteral("კლიენტი"), filter);
    client_->setObjectName(QStringLiteral("RadioButton2"));
    filter->addPair(supplier_, client_);
    name_ = filter->addEdit("LabeledEdit4", QStringLiteral("ორგანიზაცია/სახელი"));
    name_->setMinimumWidth(220);
    number_ = filter->addEdit("LabeledEdit5", QStringLiteral("№"));
    filter->addSearch("button14");
    filter->addPrepare("Button15");
    filter->addExport("SpeedButton9");

    // The debts.
    makeGrid("DBGrid8", {{QStringLiteral("ორგანიზაცია/სახელი"), ColumnKind::Text},
                         {QStringLiteral("ვალი"), ColumnKind::Amount},
                         {QStringLiteral("გად.თანხა"), ColumnKind::Amount},
                         {QStringLiteral("№"), ColumnKind::Text},
                         {QStringLiteral("თარიღი"), ColumnKind::Date},
                         {QString(), ColumnKind::Picture}});
    // The row's key picks the debt. The model gets back what setPaid() returns, not the text that
    // was typed.
    model_->setWriter(paidColumn, [](const ReportRow& row, const QString& typed) {
        return QVariant(debts::setPaid(db::threadDb(), row.key, typed));
    });
    // A view does not own its delegates; the grid as their parent deletes them.
    grid_->setItemDelegateForColumn(paidColumn, new PaidDelegate(grid_));
    grid_->setItemDelegateForColumn(deleteColumn,
                                    new PictureDelegate(pictures::deleteMark(), grid_));

    // The totals.
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Panel10"));
    auto* totals = new QHBoxLayout(footer);
    totals->addWidget(new QLabel(QStringLiteral("ვალი"), footer));
    debt_ = totalLabel("DBText9", footer);
    totals->addWidget(debt_);
    totals->addSpacing(30);
    totals->addWidget(new QLabel(QStringLiteral("გადახდილი თანხა"), footer));
    paid_ = totalLabel("DBText10", footer);
    totals->addWidget(paid_);
    totals->addStretch();
    layout()->addWidget(footer);

    connectFilter();
    // Exceptions must not leave a Qt slot, so the actions that read the database are connected
    // through guardedSlot().
    const auto run = [this](void (ConsignmentTab::*action)()) { return guardedSlot(this, action); };
    connect(supplier_, &QRadioButton::clicked, this, run(&ConsignmentTab::search));
    connect(client_, &QRadioButton::clicked, this, run(&ConsignmentTab::search));
    // textChanged comes with each keystroke, so the list follows the typing without the search
    // button.
    connect(name_, &QLineEdit::textChanged, this, run(&ConsignmentTab::search));
    connect(number_, &QLineEdit::textChanged, this, run(&ConsignmentTab::search));
    connect(grid_, &QTableView::clicked, this, &ConsignmentTab::cellClicked);
    // A paid amount was stored (Enter, or leaving the cell): the totals follow.
    connect(model_, &QAbstractItemModel::dataChanged, this, run(&ConsignmentTab::showTotals));
}

void ConsignmentTab::prepare() {
    setColumnWidths();
    search();
}

void ConsignmentTab::search() {
    searched_ = debts::Filter::fromBoxes(supplier_->isChecked(), name_->text(), number_->text());
    model_->setEditing(false);
    // The filter is captured by copy: later pages still belong to this search, whatever the boxes
    // say by then. The last value is empty because the delegate draws the delete mark.
    model_->setReader([f = searched_](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const debts::Debt& d : debts::list(db::threadDb(), f, {after, limit}))
            rows.push_back({d.id, {d.fn, d.nisia, d.shettanxa, d.usernum, d.tarigi, QVariant()}});
        return rows;
    });
    showTotals();
}

void ConsignmentTab::showTotals() {
    // The sums are asked for by filter, so they do not depend on how many rows the grid has
    // loaded.
    const debts::Totals totals = debts::totals(db::threadDb(), searched_);
    debt_->setText(amountText(totals.debt));
    paid_->setText(amountText(totals.paid));
}

void ConsignmentTab::cellClicked(const QModelIndex& index) {
    // Every click first withdraws the editing an earlier click allowed, even one that hits no row.
    model_->setEditing(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const ReportRow* row = model_->row(index.row());
    if (!row)
        return;
    if (index.column() == deleteColumn) {
        // The key is copied because the row belongs to the model, whose rows may be replaced while
        // the question is open.
        const int key = row->key;
        if (!confirm(this, deleteQuestion))
            return;
        guarded(this, [this, key] {
            // The debt is deleted before the grid changes, so a failed deletion leaves the row in
            // view.
            debts::remove(db::threadDb(), key);
            const std::vector<ReportRow>& rows = model_->rows();
            // The row's place is looked up again by key: with the keys 12, 15 and 19, deleting 15
            // removes row 1. If the row is gone by now, only the totals are renewed.
            const auto at = std::find_if(rows.begin(), rows.end(),
                                         [key](const ReportRow& r) { return r.key == key; });
            if (at != rows.end())
                model_->removeRow(int(at - rows.begin()));
            showTotals();
        });
        return;
    }
    if (index.column() == paidColumn) {
        // Typing over the paid amount until the next click elsewhere.
        model_->setEditing(true);
        // The view opens an editor only on a cell the model calls editable, so setEditing(true)
        // comes first. The triggers let a key press reopen the editor after Enter has closed it.
        grid_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
        grid_->edit(index);
    }
}

} // namespace velmora::desktop
