/*
 * Fills one report tab with stock items narrowed by name, supplier and type. The constructor
 * builds the boxes and the grid and ties each box's text signal to the search. A search reads the
 * matching items once through the thread's database connection and hands the model a reader, which
 * cuts pages out of that list. Becoming current resets the boxes first and then searches, so the
 * grid starts from the whole stock.
 */
#include "warehousetab.h"

#include "calculated.h"
#include "db/database.h"
#include "filter.h"
#include "gui.h"
#include "receiving.h"
#include "reportfilterbar.h"
#include "reportgrid.h"
#include "stock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace velmora::desktop {

WarehouseTab::WarehouseTab(QWidget* parent)
    : ReportTab("WarehouseTab", QStringLiteral("საწყობი"), QStringLiteral("R_sawyobi"),
                {100, 100, 100, 100, 100, 100, 100}, parent) {
    ReportFilterBar* filter = makeFilter("GroupBox8", QStringLiteral("საწყობი"));
    name_ = filter->addEdit("LabeledEdit3", QStringLiteral("დასახელება"));
    name_->setMinimumWidth(200);
    supplier_ = filter->addCombo("ComboBox1", QStringLiteral("მომწოდებელი"));
    supplier_->setMinimumWidth(200);
    type_ = filter->addCombo("ComboBox7", QStringLiteral("ტიპი"));
    type_->setMinimumWidth(150);
    filter->addSearch("Button12");
    filter->addPrepare("Button13");
    filter->addExport("SpeedButton8");

    makeGrid("DBGrid7", {{QStringLiteral("დასახელება"), ColumnKind::Text},
                         {QStringLiteral("შეს. ფასი"), ColumnKind::Amount},
                         {QStringLiteral("გას. ფასი"), ColumnKind::Amount},
                         {QStringLiteral("ტიპი"), ColumnKind::Text},
                         {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
                         {QStringLiteral("მომწოდებელი"), ColumnKind::Text},
                         {QStringLiteral("სულ.გას"), ColumnKind::Amount},
                         {QStringLiteral("სულ.შეს"), ColumnKind::Amount}});

    connectFilter();
    // One guarded slot serves all three boxes, so typing a letter or choosing an entry runs the
    // same full search.
    const auto searching = guardedSlot(this, &WarehouseTab::search);
    connect(name_, &QLineEdit::textChanged, this, searching);
    connect(supplier_, &QComboBox::currentTextChanged, this, searching);
    connect(type_, &QComboBox::currentTextChanged, this, searching);
}

void WarehouseTab::prepare() {
    setColumnWidths();
    db::Db& db = db::threadDb();
    {
        // Clearing and refilling the boxes would otherwise emit their change signals and search on
        // half-reset filters. The blockers end with this scope, before the single search below.
        const QSignalBlocker a(name_), b(supplier_), c(type_);
        name_->clear();
        // The blank first entry lets the user go back to all types.
        setList(type_, QStringList{QString()} + stock::types(db));
        setList(supplier_, receiving::suppliers(db));
    }
    search();
}

void WarehouseTab::search() {
    // At most a few thousand items: read at once, shown a page at a time as the grid is
    // scrolled (the rows are in key order).
    auto items = std::make_shared<const std::vector<stock::Dish>>(receiving::stockList(
        db::threadDb(), name_->text() + QStringLiteral("%"), ifisstring(type_->currentText()),
        ifisstring(supplier_->currentText())));
    // The lambda shares ownership of the list, so it outlives this call, and later pages come from
    // the same reading until another search replaces the reader.
    model_->setReader([items](int after, int limit) {
        // Finds the first item with an id above `after`: with ids 3, 7, 9 and `after` 7, the page
        // starts at 9. This binary search needs the list in ascending id order.
        auto from = std::upper_bound(items->begin(), items->end(), after,
                                     [](int key, const stock::Dish& d) { return key < d.id; });
        std::vector<ReportRow> rows;
        // A limit of zero or less means no limit: all remaining rows are returned.
        for (; from != items->end() && (limit <= 0 || int(rows.size()) < limit); ++from) {
            const stock::Dish& d = *from;
            rows.push_back({d.id,
                            {d.dasaxeleba, d.asagebi, d.gasayidi, d.tipi, d.raodenoba,
                             d.momwodebeli, calc::lineValue(d.raodenoba, d.gasayidi),
                             calc::lineValue(d.raodenoba, d.asagebi)}});
        }
        return rows;
    });
}

} // namespace velmora::desktop
