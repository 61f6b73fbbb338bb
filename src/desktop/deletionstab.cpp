/*
 * Builds the report tab that lists logged deletions, narrowed by order, table and a range of days.
 * The constructor lays out the filter and the grid, prepare() resets the filter when the tab is
 * shown, and search() hands the model a reader that fetches rows a page at a time.
 */
#include "deletionstab.h"

#include "daybox.h"
#include "db/database.h"
#include "filter.h"
#include "gui.h"
#include "orders.h"
#include "reportfilterbar.h"
#include "reportgrid.h"
#include "reports.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

namespace velmora::desktop {

DeletionsTab::DeletionsTab(QWidget* parent)
    : ReportTab("DeletionsTab", QStringLiteral("წაშლილები"), QStringLiteral("R_washlilebi"),
                {100, 100, 100, 100, 200}, parent) {
    ReportFilterBar* filter = makeFilter("GroupBox10", QStringLiteral("რეალიზაციის ფილტრი"));
    order_ = filter->addEdit("LabeledEdit6", QStringLiteral("შეკვეთის №"));
    table_ = filter->addCombo("ComboBox9", QStringLiteral("მაგიდის №"));
    table_->setMinimumWidth(100);
    first_ = filter->addDay("DateTimePicker6");
    last_ = filter->addDay("DateTimePicker7");
    filter->addSearch("Button16");
    filter->addPrepare("Button17");
    filter->addExport("SpeedButton5");

    // The columns stand in the order in which search() fills a row's cells; change both together.
    makeGrid("DBGrid9", {{QStringLiteral("დასახელება"), ColumnKind::Text},
                         {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
                         {QStringLiteral("ოპერაცია"), ColumnKind::Text},
                         {QStringLiteral("მაგიდა"), ColumnKind::Integer},
                         {QStringLiteral("შეკვეთა"), ColumnKind::Integer},
                         {QStringLiteral("თარიღი"), ColumnKind::DateTime}});

    connectFilter();
}

void DeletionsTab::prepare() {
    setColumnWidths();
    order_->clear();
    const QDate today = QDate::currentDate();
    // On 14.09.2026 the boxes show 13.09.2026 and 15.09.2026.
    first_->setDate(today.addDays(-1));
    last_->setDate(today.addDays(1));
    setList(table_, orders::tableNumbers(db::threadDb()));
}

void DeletionsTab::search() {
    // A day typed and not taken searches nothing (the box says why).
    if (!first_->commit() || !last_->commit())
        return;
    const QString table = ifisstring(table_->currentText());
    const QString order = ifisstring(order_->text());
    // Both boxes were settled by commit() above, so date() is the day each of them shows.
    const QDate first = first_->date();
    const QDate last = last_->date();
    // The reader holds copies of the four values, so a later page keeps to the filter of this
    // search even if the boxes have changed since.
    model_->setReader([=](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const reports::Deletion& d : reports::deletions(db::threadDb(), table, order, first,
                                                             last, reports::Page{after, limit}))
            rows.push_back({d.id, {d.das, d.raodenoba, d.raqna, d.magida, d.shekvetisN, d.tarigi}});
        return rows;
    });
}

} // namespace velmora::desktop
