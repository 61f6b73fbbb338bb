#include "receiptstab.h"

#include "daybox.h"
#include "db/database.h"
#include "gui.h"
#include "receiving.h"
#include "reportgrid.h"
#include "reports.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::desktop {

ReceiptsTab::ReceiptsTab(QWidget* parent)
    : ReportTab("ReceiptsTab", QStringLiteral("მიღება"), QStringLiteral("R_migeba"),
                {100, 100, 100, 100, 100, 100, 100, 100}, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* filter = new QGroupBox(QStringLiteral("მიღების ფილტრი"), this);
    filter->setObjectName(QStringLiteral("GroupBox7"));
    auto* boxes = new QGridLayout(filter);
    supplierNumber_ = labelledEdit("LabeledEdit2", QStringLiteral("მომ. ს.ნ"), filter, boxes, 0);
    supplier_ = labelledCombo("ComboBox5", QStringLiteral("მომწოდებელი"), filter, boxes, 1);
    supplier_->setMinimumWidth(200);
    document_ = labelledEdit("Edit11", QStringLiteral("საბ. №"), filter, boxes, 2);
    first_ = new DayBox("DateTimePicker4", filter);
    boxes->addWidget(first_, 1, 3);
    last_ = new DayBox("DateTimePicker5", filter);
    boxes->addWidget(last_, 1, 4);
    searchButton_ = new QPushButton(QStringLiteral("ძებნა"), filter);
    searchButton_->setObjectName(QStringLiteral("Button10"));
    boxes->addWidget(searchButton_, 1, 5);
    prepareButton_ = hiddenButton("Button11", filter);
    boxes->setColumnStretch(6, 1);
    export_ = exportButton("SpeedButton7", filter);
    boxes->addWidget(export_, 0, 7, 2, 1);
    layout->addWidget(filter);

    makeGrid("DBGrid6", {{QStringLiteral("დასახელება"), ColumnKind::Text},
                         {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
                         {QStringLiteral("ა.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("გ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("შ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("გ.ფასი"), ColumnKind::Amount},
                         {QStringLiteral("მომწოდებელი"), ColumnKind::Text},
                         {QStringLiteral("საბ.ნ"), ColumnKind::Text},
                         {QStringLiteral("თარიღი"), ColumnKind::Date}});
    layout->addWidget(grid_, 1);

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
    layout->addWidget(footer);

    connect(prepareButton_, &QPushButton::clicked, this, guardedSlot(this, &ReceiptsTab::prepare));
    connect(searchButton_, &QPushButton::clicked, this, guardedSlot(this, &ReceiptsTab::search));
    connect(export_, &QToolButton::clicked, this, guardedSlot(this, &ReceiptsTab::exportGrid));
}

void ReceiptsTab::prepare() {
    setColumnWidths();
    supplierNumber_->clear();
    document_->clear();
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
    purchaseTotal_->clear();
    saleTotal_->clear();
    model_->setReader([filter](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const reports::ReceiptLine& r :
             reports::receipts(db::threadDb(), filter, reports::Page{after, limit}))
            rows.push_back({r.id,
                            {r.dasaxeleba, r.raodenoba, r.asagebi, r.gasayidi, r.sasa, r.sgasa,
                             r.momwFN, r.sabN, r.tarigi}});
        return rows;
    });
    const reports::ReceiptTotals totals = reports::receiptTotals(db::threadDb(), filter);
    purchaseTotal_->setText(amountText(totals.sulasagebi));
    saleTotal_->setText(amountText(totals.sulgasayidi));
}

} // namespace velmora::desktop
