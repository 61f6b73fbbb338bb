#include "deletionstab.h"

#include "daybox.h"
#include "db/database.h"
#include "filter.h"
#include "gui.h"
#include "orders.h"
#include "reportgrid.h"
#include "reports.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::desktop {

DeletionsTab::DeletionsTab(QWidget* parent)
    : ReportTab("DeletionsTab", QStringLiteral("წაშლილები"), QStringLiteral("R_washlilebi"),
                {100, 100, 100, 100, 200}, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* filter = new QGroupBox(QStringLiteral("რეალიზაციის ფილტრი"), this);
    filter->setObjectName(QStringLiteral("GroupBox10"));
    auto* boxes = new QGridLayout(filter);
    order_ = labelledEdit("LabeledEdit6", QStringLiteral("შეკვეთის №"), filter, boxes, 0);
    table_ = labelledCombo("ComboBox9", QStringLiteral("მაგიდის №"), filter, boxes, 1);
    table_->setMinimumWidth(100);
    first_ = new DayBox("DateTimePicker6", filter);
    boxes->addWidget(first_, 1, 2);
    last_ = new DayBox("DateTimePicker7", filter);
    boxes->addWidget(last_, 1, 3);
    searchButton_ = new QPushButton(QStringLiteral("ძებნა"), filter);
    searchButton_->setObjectName(QStringLiteral("Button16"));
    boxes->addWidget(searchButton_, 1, 4);
    prepareButton_ = hiddenButton("Button17", filter);
    boxes->setColumnStretch(5, 1);
    export_ = exportButton("SpeedButton5", filter);
    boxes->addWidget(export_, 0, 6, 2, 1);
    layout->addWidget(filter);

    makeGrid("DBGrid9", {{QStringLiteral("დასახელება"), ColumnKind::Text},
                         {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
                         {QStringLiteral("ოპერაცია"), ColumnKind::Text},
                         {QStringLiteral("მაგიდა"), ColumnKind::Integer},
                         {QStringLiteral("შეკვეთა"), ColumnKind::Integer},
                         {QStringLiteral("თარიღი"), ColumnKind::DateTime}});
    layout->addWidget(grid_, 1);

    connect(prepareButton_, &QPushButton::clicked, this, guardedSlot(this, &DeletionsTab::prepare));
    connect(searchButton_, &QPushButton::clicked, this, guardedSlot(this, &DeletionsTab::search));
    connect(export_, &QToolButton::clicked, this, guardedSlot(this, &DeletionsTab::exportGrid));
}

void DeletionsTab::prepare() {
    setColumnWidths();
    order_->clear();
    const QDate today = QDate::currentDate();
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
    const QDate first = first_->date();
    const QDate last = last_->date();
    model_->setReader([=](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const reports::Deletion& d : reports::deletions(db::threadDb(), table, order, first,
                                                             last, reports::Page{after, limit}))
            rows.push_back({d.id, {d.das, d.raodenoba, d.raqna, d.magida, d.shekvetisN, d.tarigi}});
        return rows;
    });
}

} // namespace velmora::desktop
