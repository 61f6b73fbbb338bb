/*
 * Lists receipts that match the filter boxes and shows their purchase and sale totals below the
 * grid. The constructor puts the filter bar, the grid and the footer together with the help of the
 * ReportTab base. search turns the boxes into one filter value and gives it both to the reader
 * that supplies the grid's rows in portions and to the query for the totals, so both speak of the
 * same selection. prepare only resets the boxes and leaves the grid and the totals alone.
 */
#include "receiptstab.h"

#include "daybox.h"
#include "db/database.h"
#include "gui.h"
#include "receiving.h"
#include "reportfilterbar.h"
#include "reportgrid.h"
#include "reports.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>

namespace velmora::desktop {

ReceiptsTab::ReceiptsTab(QWidget* parent)
    : ReportTab("ReceiptsTab", QStringLiteral("მიღება"), QStringLiteral("R_migeba"),
                {100, 100, 100, 100, 100, 100, 100, 100}, parent) {
    ReportFilterBar* filter = makeFilter("GroupBox7", QStringLiteral("მიღების ფილტრი"));
    supplierNumber_ = filter->addEdit("LabeledEdit2", QStringLiteral("მომ. ს.ნ"));
    supplier_ = filter->addCombo("ComboBox5", QStringLiteral("მომწოდებელი"));
    supplier_->setMinimumWidth(200);
    document_ = filter->addEdit("Edit11", QStringLiteral("საბ. №"));
    first_ = filter->addDay("DateTimePicker4");
    last_ = filter->addDay("DateTimePicker5");
    filter->addSearch("Button10");
    filter->addPrepare("Button11");
    filter->addExport("SpeedButton7");

    // The order of these nine columns must match the nine cells that search puts into each
    // ReportRow; a column added, moved or removed here needs the same change there.
    makeGrid("DBGrid6", {{QStringLiteral("დასახელება"), ColumnKind::Text},
                         {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
                         {QStringLiteral("ა.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("გ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("შ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("გ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("მომწოდებელი"), ColumnKind::Text},
                         {QStringLiteral("საბ.ნ"), ColumnKind::Text},
                         {QStringLiteral("თარიღი"), ColumnKind::Date}});

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Panel8"));
    auto* totals = new QHBoxLayout(footer);
    totals->addWidget(new QLabel(QStringLiteral("შესყიდვის ფასი:"), footer));
    purchaseTotal_ = new QLabel(footer);
    purchaseTotal_->setObjectName(QStringLiteral("DBText6"));
    purchaseTotal_->setFont(sized(font(), 16));
    totals->addWidget(purchaseTotal_);
    totals->addSpacing(30);
    totals->addWidget(new QLabel(QStringLiteral("გასაყიდი ფასი:"), footer));
    saleTotal_ = new QLabel(footer);
    saleTotal_->setObjectName(QStringLiteral("DBText7"));
    saleTotal_->setFont(sized(font(), 16));
    totals->addWidget(saleTotal_);
    totals->addStretch();
    layout()->addWidget(footer);

    // Comes last, when the boxes, the grid and the total labels that search uses exist.
    connectFilter();
}

void ReceiptsTab::prepare() {
    setColumnWidths();
    supplierNumber_->clear();
    document_->clear();
    // Both ends of the period are today, so a search right after this covers a single day.
    first_->setDate(QDate::currentDate());
    last_->setDate(QDate::currentDate());
    setList(supplier_, receiving::suppliers(db::threadDb()));
}

void ReceiptsTab::search() {
    // A day typed and not taken searches nothing (the box says why).
    if (!first_->commit() || !last_->commit())
        return;
    const reports::ReceiptsFilter filter =
        reports::ReceiptsFilter::fromBoxes(supplierNumber_->text(), supplier_->currentText(),
                                           document_->text(), first_->date(), last_->date());
    // Emptied before the queries run: if one of them throws, no totals of the previous search are
    // left standing under the new selection.
    purchaseTotal_->clear();
    saleTotal_->clear();
    // The filter is captured by value. The reader then depends neither on this function's local
    // variable nor on boxes edited after the search, and each portion it reads belongs to the same
    // selection.
    model_->setReader([filter](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const reports::ReceiptLine& r :
             reports::receipts(db::threadDb(), filter, reports::Page{after, limit}))
            rows.push_back({r.id,
                            {r.dasaxeleba, r.raodenoba, r.asagebi, r.gasayidi, r.sasa, r.sgasa,
                             r.momwFN, r.sabN, r.tarigi}});
        return rows;
    });
    // receiptTotals gets the filter but no page, so the sums do not depend on how many rows the
    // grid has read so far.
    const reports::ReceiptTotals totals = reports::receiptTotals(db::threadDb(), filter);
    purchaseTotal_->setText(amountText(totals.sulasagebi));
    saleTotal_->setText(amountText(totals.sulgasayidi));
}

} // namespace velmora::desktop
