/*
 * Shows the sales report: a filter bar, a grid of order lines and a footer of totals. search()
 * turns the boxes into one SalesFilter and uses it twice, for the reader that feeds the grid page
 * by page and for the separate totals query behind the footer. enter() only resets the days and
 * the column widths, so the grid and footer keep the last search until the next one. Typing in the
 * dish box runs dishTyped(), which adds a matching name to that box's list.
 */
#include "salestab.h"

#include "daybox.h"
#include "db/database.h"
#include "filter.h"
#include "gui.h"
#include "reportfilterbar.h"
#include "reportgrid.h"
#include "reports.h"
#include "stock.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>

namespace velmora::desktop {

namespace {

// Also the prefix search() puts before the number of tables, so the label reads the same before
// and after a search.
const QString tablesCaption = QStringLiteral("მაგიდის რაოდენ:");

std::vector<ReportColumn> salesColumns() {
    return {
        {QStringLiteral("შეკვეთის №"), ColumnKind::Integer},
        {QStringLiteral("კერძი"), ColumnKind::Text},
        {QStringLiteral("ოფიციანტი"), ColumnKind::Text},
        {QStringLiteral("მაგიდა"), ColumnKind::Integer},
        {QStringLiteral("ნაშთი"), ColumnKind::Amount},
        {QStringLiteral("რაოდენობა"), ColumnKind::Amount},
        {QStringLiteral("თვით ღირ სულ"), ColumnKind::Amount},
        {QStringLiteral("სულ ფასი"), ColumnKind::Amount},
        {QStringLiteral("თარიღი"), ColumnKind::Date},
    };
}

// The values have to follow the column order of salesColumns(), since nothing but position ties
// them to a caption and a kind.
ReportRow salesRow(const reports::SalesLine& l) {
    return {l.id,
            {l.usernum, l.kerdziDas, l.officiant, l.tableNum, l.nashti, l.raodenoba, l.assulfasi,
             l.sulfasi, l.tarigi.date()}};
}

QLabel* label(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A data-bound total: bold, empty until the first search.
QLabel* total(const char* name, QWidget* parent) {
    QLabel* l = label(name, QString(), parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setMinimumWidth(70);
    return l;
}

} // namespace

// The width list is empty because this tab overrides setColumnWidths(). With WhenAsked a resize
// leaves the columns alone, so widths the user dragged last until the next enter().
SalesTab::SalesTab(QWidget* parent)
    : ReportTab("SalesTab", QStringLiteral("რეალიზაცია"), QStringLiteral("R_realizacia"), {},
                parent, ColumnFit::WhenAsked) {
    ReportFilterBar* filter = makeFilter("GroupBox3", QStringLiteral("რეალიზაციის ფილტრი"));
    usernum_ = filter->addEdit("LabeledEdit1", QStringLiteral("შეკვეთის №"));
    usernum_->setMaximumWidth(110);
    waiter_ = filter->addCombo("mycom", QStringLiteral("ოფიციანტი"));
    waiter_->setMinimumWidth(120);
    table_ = filter->addCombo("ComboBox2", QStringLiteral("მაგიდის №"));
    table_->setMinimumWidth(80);
    dish_ = filter->addCombo("ComboBox6", QStringLiteral("დასახელება"));
    dish_->setMinimumWidth(180);
    first_ = filter->addDay("DateTimePicker1");
    last_ = filter->addDay("DateTimePicker2");
    filter->addSearch("Button7");
    filter->addExport("SpeedButton6");

    makeGrid("DBGrid2", salesColumns());

    // The totals, in two rows.
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("Panel1"));
    footer->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QGridLayout(footer);
    rows->addWidget(label("Label20", QStringLiteral("სულ რაოდენობა:"), footer), 0, 0);
    quantity_ = total("DBText8", footer);
    rows->addWidget(quantity_, 0, 1);
    tables_ = label("Label25", tablesCaption, footer);
    rows->addWidget(tables_, 0, 2);
    rows->addWidget(label("Label18", QStringLiteral("სულ თვითღირებულება:"), footer), 0, 3);
    cost_ = total("DBText4", footer);
    rows->addWidget(cost_, 0, 4);
    rows->addWidget(label("Label19", QStringLiteral("სულ რეალიზებული:"), footer), 1, 0);
    sales_ = total("DBText12", footer);
    rows->addWidget(sales_, 1, 1);
    salesNet_ = total("DBText5", footer);
    salesNet_->setToolTip(QStringLiteral("რეალიზებული თანხა მომსახურეობის გამოკლებით"));
    rows->addWidget(salesNet_, 1, 2);
    service_ = label("Label29", QString(), footer);
    rows->addWidget(service_, 1, 3);
    consignment_ = label("Label27", QString(), footer);
    rows->addWidget(consignment_, 1, 4);
    cash_ = label("Label28", QString(), footer);
    rows->addWidget(cash_, 1, 5);
    rows->setColumnStretch(6, 1);
    // Added after makeGrid(), which puts the footer below the grid in the tab's vertical layout.
    layout()->addWidget(footer);

    // Has to follow addSearch() and addExport(), whose buttons it connects.
    connectFilter();
    connect(dish_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { guarded(this, [this, &text] { dishTyped(text); }); });
}

// Filling an empty combo box selects its first item, so the edit text is cleared afterwards;
// otherwise the next search would be limited to the first waiter and the first table.
void SalesTab::setLists(const QStringList& waiters, const QStringList& tables) {
    waiter_->clear();
    waiter_->addItems(waiters);
    waiter_->setEditText(QString());
    table_->clear();
    table_->addItems(tables);
    table_->setEditText(QString());
    // Clearing the dish box can emit editTextChanged with an empty text, and dishTyped() would
    // then look up "%" and put the first dish back into the list just emptied.
    const QSignalBlocker block(dish_);
    dish_->clear();
}

void SalesTab::enter() {
    first_->setDate(QDate::currentDate());
    last_->setDate(QDate::currentDate());
    setColumnWidths();
    // Once the page has its size, when it was just shown for the first time.
    QTimer::singleShot(0, this, &SalesTab::setColumnWidths);
}

void SalesTab::setColumnWidths() {
    // Seven columns of 100 and a margin of 50 make the 750. A grid 1150 wide gives the dish and
    // the waiter 200 each; at 800 they would get 25 and are held at 40.
    const int wide = std::max((grid_->width() - 750) / 2, 40);
    QHeaderView* header = grid_->horizontalHeader();
    header->resizeSection(0, 100);
    header->resizeSection(1, wide);
    header->resizeSection(2, wide);
    for (int c = 3; c < 9; ++c)
        header->resizeSection(c, 100);
}

void SalesTab::search() {
    // A day typed and not taken searches nothing (the box says why).
    if (!first_->commit() || !last_->commit())
        return;
    const reports::SalesFilter filter = reports::SalesFilter::fromBoxes(
        usernum_->text(), waiter_->currentText(), table_->currentText(), dish_->currentText(),
        first_->date(), last_->date());
    db::Db& db = db::threadDb();
    // The filter is captured by value, so a later page still uses the filter of this search even
    // if the boxes have been edited since. The connection is fetched anew in each call rather than
    // captured.
    model_->setReader([filter](int after, int limit) {
        std::vector<ReportRow> rows;
        for (const reports::SalesLine& l :
             reports::salesLines(db::threadDb(), filter, reports::Page{after, limit}))
            rows.push_back(salesRow(l));
        return rows;
    });
    // Takes the filter but no page, so the totals do not depend on how many lines the grid has
    // read.
    const reports::SalesTotals t = reports::salesTotals(db, filter);
    quantity_->setText(amountText(t.sulraodenoba));
    tables_->setText(tablesCaption + QString::number(t.tables));
    cost_->setText(amountText(t.sulafasi));
    sales_->setText(amountText(t.sulgfasi));
    salesNet_->setText(amountText(t.sulgf));
    consignment_->setText(QStringLiteral("კონსიგნაცია:") + amountText(t.consignment));
    cash_->setText(QStringLiteral("cash:") + amountText(t.cash()));
    service_->setText(u'=' + amountText(t.service()));
}

// Page{0, 1} asks for one dish at most, so each keystroke adds no more than one name to the list.
// Typing "ab" looks up "ab%".
void SalesTab::dishTyped(const QString& text) {
    // The first dish whose name begins with what was typed joins the box's list; the text
    // and the cursor stay as typed.
    const std::vector<stock::Dish> found =
        stock::filter(db::threadDb(), text + u'%', QStringLiteral("%"), reports::Page{0, 1});
    // The exact comparison keeps a name from being listed twice as typing goes on.
    if (found.empty() || dish_->findText(found.front().dasaxeleba, Qt::MatchExactly) >= 0)
        return;
    // Read before addItem() and setEditText(), which can both move the cursor.
    const int cursor = dish_->lineEdit()->cursorPosition();
    // Without the block, changing the text here would emit editTextChanged and call dishTyped()
    // again from within itself.
    const QSignalBlocker block(dish_);
    dish_->addItem(found.front().dasaxeleba);
    dish_->setEditText(text);
    dish_->lineEdit()->setCursorPosition(cursor);
}

} // namespace velmora::desktop
