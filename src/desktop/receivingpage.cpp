/*
 * Records deliveries: an item is picked from the filtered stock list, its quantity and prices are
 * entered, and the receipts of the chosen day appear with their totals and a delete mark. The
 * constructor reads nothing from the database; prepare fills the page and has to run before it is
 * used. filterStock keeps its three patterns in members, so that reloadStock can repeat the same
 * query after a save or a deletion. filterDay fills the receipt table from receiptRows_, and a
 * click on the delete mark finds its receipt there by row number.
 */
#include "receivingpage.h"

#include "daybox.h"
#include "db/database.h"
#include "db/error.h"
#include "decimalkeyfilter.h"
#include "filter.h"
#include "gui.h"
#include "numbers.h"
#include "pictures.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::desktop {

namespace {

// The text of the first type tab. filterStock knows that tab by its position 0 and not by this
// text.
const QString all = QStringLiteral("ყველა");
const QString supplierFilterCaption = QStringLiteral("მომწოდებლის ფილტრი");
// The last of the eight columns of the receipt table. The picture delegate, the column width, the
// empty cell and the test in receiptClicked all go by this index.
constexpr int deleteColumn = 7;

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* number(double value) {
    return cell(numbers::general(value), Qt::AlignRight);
}

} // namespace

// The stock list's rows: name, selling price and stock, read from the items the last filter
// found. A model rather than a grid of items, so that a list of thousands is shown at once.
class StockModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The swap has to lie between begin and end of the reset, so that views never see indexes into
    // the old rows. A reset also loses the view's current index, which is why showStock sets it
    // again.
    void setRows(std::vector<stock::Dish> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<stock::Dish>& rows() const { return rows_; }

    // Rows exist only under the invalid root index; a valid parent is a cell, and cells of a table
    // have no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 3;
    }
    // Texts are made when the view asks for a cell, so the cost follows the rows in sight and not
    // the length of the list.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size()))
            return {};
        const stock::Dish& item = rows_[std::size_t(index.row())];
        if (role == Qt::TextAlignmentRole)
            return index.column() == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                       : int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return item.dasaxeleba;
        case 1:
            return numbers::general(item.gasayidi);
        // With three columns this is column 2, the stock quantity.
        default:
            return numbers::general(item.raodenoba);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList titles{QStringLiteral("დასახელება"), QStringLiteral("ფასი"),
                                        QStringLiteral("რაოდენობა")};
        // value gives an empty string for a section outside the list, where an index operator
        // would not be allowed.
        return titles.value(section);
    }

private:
    std::vector<stock::Dish> rows_;
};

// The signals are connected at the very end, after the widgets have their first contents.
// Otherwise steps such as adding the first type tab would already start a query.
ReceivingPage::ReceivingPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReceivingPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    // The delivery: supplier, document, consignment, day.
    entry_ = new QGroupBox(QStringLiteral("მიღების ფორმა"), this);
    entry_->setObjectName(QStringLiteral("GroupBox5"));
    auto* entryGrid = new QGridLayout(entry_);
    supplierNumber_ =
        labelledEdit("Edit7", QStringLiteral("მომწოდებლის ს.ნ"), entry_, entryGrid, 0);
    auto* supplierLabel = new QLabel(QStringLiteral("მომწოდებლი"), entry_);
    supplier_ = new QComboBox(entry_);
    supplier_->setObjectName(QStringLiteral("ComboBox3"));
    supplier_->setEditable(true);
    // Typed suppliers are used as text; without NoInsert, Enter would add them to the list of the
    // box.
    supplier_->setInsertPolicy(QComboBox::NoInsert);
    supplier_->setMinimumWidth(220);
    supplierLabel->setBuddy(supplier_);
    entryGrid->addWidget(supplierLabel, 0, 1);
    entryGrid->addWidget(supplier_, 1, 1);
    document_ = labelledEdit("Edit8", QStringLiteral("საბ.№"), entry_, entryGrid, 2);
    consignment_ = new QCheckBox(QStringLiteral("კონსიგნაცია"), entry_);
    consignment_->setObjectName(QStringLiteral("CheckBox2"));
    // Stays disabled until filterDay finds both a supplier and a document.
    consignment_->setEnabled(false);
    entryGrid->addWidget(consignment_, 1, 3);
    day_ = new DayBox("DateTimePicker3", entry_);
    entryGrid->addWidget(day_, 1, 4);
    entryGrid->setColumnStretch(1, 2);
    entryGrid->setColumnStretch(5, 1);
    prepareButton_ = new QPushButton(QStringLiteral("Button8"), entry_);
    prepareButton_->setObjectName(QStringLiteral("Button8"));
    // Not shown; its clicked signal is connected to prepare below.
    prepareButton_->hide();
    layout->addWidget(entry_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(splitter_, 1);

    // The stock list with its filters.
    stockPanel_ = new QWidget(splitter_);
    stockPanel_->setObjectName(QStringLiteral("Panel2"));
    auto* left = new QVBoxLayout(stockPanel_);
    left->setContentsMargins(0, 0, 0, 0);
    auto* nameLabel = new QLabel(QStringLiteral("დასახელება"), stockPanel_);
    left->addWidget(nameLabel);
    auto* nameRow = new QHBoxLayout;
    name_ = new QLineEdit(stockPanel_);
    name_->setObjectName(QStringLiteral("Edit3"));
    nameLabel->setBuddy(name_);
    nameRow->addWidget(name_, 1);
    supplierFilter_ = new QCheckBox(supplierFilterCaption, stockPanel_);
    supplierFilter_->setObjectName(QStringLiteral("CheckBox1"));
    nameRow->addWidget(supplierFilter_);
    left->addLayout(nameRow);
    stock_ = new QTableView(stockPanel_);
    stock_->setObjectName(QStringLiteral("DBGrid4"));
    stockModel_ = new StockModel(stock_);
    stock_->setModel(stockModel_);
    stock_->verticalHeader()->hide();
    stock_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stock_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stock_->horizontalHeader()->setHighlightSections(false);
    stock_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stock_->setSelectionBehavior(QAbstractItemView::SelectRows);
    stock_->setSelectionMode(QAbstractItemView::SingleSelection);
    stock_->setShowGrid(false);
    stock_->setAlternatingRowColors(true);
    left->addWidget(stock_, 1);
    types_ = new QTabBar(stockPanel_);
    types_->setObjectName(QStringLiteral("TabControl1"));
    types_->setShape(QTabBar::RoundedSouth);
    types_->setExpanding(false);
    types_->addTab(all);
    left->addWidget(types_);

    // The line being received and the day's receipts.
    auto* right = new QWidget(splitter_);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    itemName_ = new QLabel(right);
    itemName_->setObjectName(QStringLiteral("DBText13"));
    itemName_->setFont(sized(font(), 16));
    itemName_->setStyleSheet(QStringLiteral("color: red;"));
    rightLayout->addWidget(itemName_);
    line_ = new QGroupBox(right);
    line_->setObjectName(QStringLiteral("GroupBox6"));
    // Opened by pickItem, so a line can be entered only after an item has been clicked.
    line_->setEnabled(false);
    auto* lineGrid = new QGridLayout(line_);
    quantity_ = labelledEdit("Edit4", QStringLiteral("რაოდენობა"), line_, lineGrid, 0);
    DecimalKeyFilter::install(quantity_);
    lineItemName_ = new QLabel(line_);
    lineItemName_->setObjectName(QStringLiteral("DBText1"));
    lineGrid->addWidget(lineItemName_, 1, 1);
    purchase_ = labelledEdit("Edit5", QStringLiteral("შეს. ფასი"), line_, lineGrid, 2);
    sale_ = labelledEdit("Edit6", QStringLiteral("გას. ფასი"), line_, lineGrid, 3);
    saveButton_ = new QPushButton(line_);
    saveButton_->setObjectName(QStringLiteral("SpeedButton4"));
    saveButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    saveButton_->setIconSize(QSize(32, 32));
    saveButton_->setFlat(true);
    saveButton_->setToolTip(QStringLiteral("შენახვა"));
    lineGrid->addWidget(saveButton_, 1, 4);
    lineGrid->setColumnStretch(1, 1);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(line_);
    lineRow->addStretch();
    rightLayout->addLayout(lineRow);
    receipts_ = new QTableWidget(right);
    receipts_->setObjectName(QStringLiteral("DBGrid5"));
    setUpGrid(receipts_, {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"),
                          QStringLiteral("შ.ფასი"), QStringLiteral("გ.ფასი"),
                          QStringLiteral("ს.შ.ფ"), QStringLiteral("ს.გ.ფ"),
                          QStringLiteral("თარიღი"), QString()});
    // The delegate draws the mark; the cells of this column hold an empty text.
    receipts_->setItemDelegateForColumn(deleteColumn,
                                        new PictureDelegate(pictures::deleteMark(), receipts_));
    rightLayout->addWidget(receipts_, 1);
    auto* totals = new QHBoxLayout;
    totals->addWidget(new QLabel(QStringLiteral("შესყიდვის ფასი"), right));
    purchaseTotal_ = new QLabel(QStringLiteral("0"), right);
    purchaseTotal_->setObjectName(QStringLiteral("DBText2"));
    purchaseTotal_->setFont(sized(font(), 16));
    totals->addWidget(purchaseTotal_);
    totals->addSpacing(30);
    totals->addWidget(new QLabel(QStringLiteral("გაყიდვის ფასი"), right));
    saleTotal_ = new QLabel(QStringLiteral("0"), right);
    saleTotal_->setObjectName(QStringLiteral("DBText3"));
    saleTotal_->setFont(sized(font(), 16));
    totals->addWidget(saleTotal_);
    totals->addStretch();
    rightLayout->addLayout(totals);
    splitter_->setSizes({355, 710});

    // Wraps a member function in guardedSlot, so that the slots which use the database treat a
    // failure alike. receiptClicked is connected directly because it calls guarded itself around
    // its database work.
    const auto run = [this](void (ReceivingPage::*action)()) { return guardedSlot(this, action); };
    connect(prepareButton_, &QPushButton::clicked, this, run(&ReceivingPage::prepare));
    connect(name_, &QLineEdit::textChanged, this, run(&ReceivingPage::filterStock));
    // clicked, unlike toggled, is not sent when code changes the check mark, so only the user's
    // click starts a query.
    connect(supplierFilter_, &QCheckBox::clicked, this, run(&ReceivingPage::filterStock));
    connect(types_, &QTabBar::currentChanged, this, run(&ReceivingPage::filterStock));
    // Sent for typed text and for a choice from the list alike, as both change the text of the
    // edit line.
    connect(supplier_, &QComboBox::editTextChanged, this, run(&ReceivingPage::supplierChanged));
    connect(supplierNumber_, &QLineEdit::textChanged, this, run(&ReceivingPage::filterDay));
    connect(document_, &QLineEdit::textChanged, this, run(&ReceivingPage::filterDay));
    connect(day_, &DayBox::dateChanged, this, run(&ReceivingPage::filterDay));
    connect(stock_, &QTableView::clicked, this, run(&ReceivingPage::pickItem));
    // This selection model was made by setModel above; another setModel would replace it and lose
    // the connection. Moving through the list by keyboard comes through here and changes the names
    // shown, while the prices wait for a click and pickItem.
    connect(stock_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showCurrentItem(); });
    connect(saveButton_, &QPushButton::clicked, this, run(&ReceivingPage::save));
    connect(receipts_, &QTableWidget::cellClicked, this, &ReceivingPage::receiptClicked);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { setColumnWidths(); });
}

void ReceivingPage::prepare() {
    line_->setEnabled(false);
    // The floor of 300 keeps the parts usable before the page has its real size. A width of 1200
    // gives 400 for the stock list, 800 for the right side and 400 * 2 - 13 = 787 for the entry
    // line.
    const int third = std::max(width(), 300) / 3;
    splitter_->setSizes({third, std::max(width() - third, third)});
    line_->setFixedWidth(std::max(third * 2 - 13, 300));

    db::Db& db = db::threadDb();
    {
        // Without the blockers each emptied box would run its own query on a half reset form. The
        // queries run once each, after this block. The quantity and price boxes need no blocker,
        // since nothing is connected to them.
        const QSignalBlocker a(name_), b(supplierNumber_), c(document_), d(supplier_),
            e(types_), f(day_);
        for (QLineEdit* edit : {name_, quantity_, purchase_, sale_, supplierNumber_, document_})
            edit->clear();
        supplier_->clear();
        supplier_->addItems(receiving::suppliers(db));
        // Filling an empty combo box makes its first entry current; these two calls take that
        // back, so the page starts without a supplier.
        supplier_->setCurrentIndex(-1);
        supplier_->clearEditText();
        while (types_->count() > 0)
            types_->removeTab(0);
        // Must be added before the types, because filterStock takes position 0 to mean no type
        // filter.
        types_->addTab(all);
        for (const QString& type : stock::types(db))
            types_->addTab(type);
        types_->setCurrentIndex(0);
        day_->setDate(QDate::currentDate());
    }
    // supplierChanged would do this, but the supplier box was blocked while it was emptied.
    supplierFilter_->setText(supplierFilterCaption);
    filterStock();

    setColumnWidths();
    filterDay();
    consignment_->setChecked(false);
    consignment_->setEnabled(false);
}

void ReceivingPage::setColumnWidths() {
    // The two number columns take 140, and 30 more pixels are left free beside them.
    stock_->setColumnWidth(0, std::max(stock_->width() - 170, 100));
    stock_->setColumnWidth(1, 70);
    stock_->setColumnWidth(2, 70);
    // The numbers take 100 each and the name the rest; on a narrow screen the numbers give
    // way first, so that the delete mark stays in sight.
    const int width = receipts_->viewport()->width();
    // The 30 is the delete column and 120 the room kept for the name before the numbers shrink. A
    // width of 900 gives 125, cut to 100, and a name of 270; 700 gives 91 and a name of 124. At
    // 400 the numbers stop at 60 and the name at 100, together wider than the table, which then
    // scrolls.
    const int numbers = std::clamp((width - 30 - 120) / 6, 60, 100);
    receipts_->setColumnWidth(0, std::max(width - 30 - 6 * numbers, 100));
    for (int c = 1; c <= 6; ++c)
        receipts_->setColumnWidth(c, numbers);
    receipts_->setColumnWidth(deleteColumn, 30);
}

void ReceivingPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setColumnWidths();
}

// Turns the tab, the check box and the name box into patterns and reads the list with them. The
// patterns stay in members for reloadStock.
void ReceivingPage::filterStock() {
    const int tab = types_->currentIndex();
    // Covers the first tab and also -1, which currentIndex returns when there is no tab.
    typePattern_ = tab <= 0 ? QStringLiteral("%") : types_->tabText(tab);
    // A supplier filter without a supplier filters nothing.
    supplierPattern_ = supplierFilter_->isChecked() ? ifisstring(supplier_->currentText())
                                                    : QStringLiteral("%");
    // The wildcard at the end makes this a search by the beginning of the name: ab becomes ab%,
    // and an empty box gives % alone.
    namePattern_ = name_->text() + QStringLiteral("%");
    // A new list starts at its first item.
    showStock(receiving::stockList(db::threadDb(), namePattern_, typePattern_, supplierPattern_),
              0);
}

// Repeats the last query with the stored patterns, not with what the boxes hold now, and keeps the
// same item current although its row may have changed.
void ReceivingPage::reloadStock() {
    const stock::Dish* current = currentItem();
    // The id is copied first because the pointer leads into the model's rows, which showStock
    // replaces.
    const int id = current ? current->id : 0;
    showStock(receiving::stockList(db::threadDb(), namePattern_, typePattern_, supplierPattern_),
              id);
}

void ReceivingPage::showStock(std::vector<stock::Dish> rows, int currentId) {
    // The first row is the fallback when the id is not in the list. With the ids 5, 8 and 9,
    // asking for 8 gives row 1 and asking for 7 gives row 0; an empty list gives -1, and no row is
    // made current.
    int current = rows.empty() ? -1 : 0;
    for (int r = 0; r < int(rows.size()); ++r)
        if (rows[std::size_t(r)].id == currentId)
            current = r;
    {
        // Keeps the change of the current row from calling showCurrentItem through the connection.
        // The call after this block does it once, also for an empty list, where the names have to
        // disappear.
        const QSignalBlocker block(stock_->selectionModel());
        // The rows are moved away here and must not be read afterwards, so the current row is
        // worked out before.
        stockModel_->setRows(std::move(rows));
        if (current >= 0)
            stock_->setCurrentIndex(stockModel_->index(current, 0));
    }
    showCurrentItem();
}

// The pointer leads into the model's own rows and holds only until the next setRows; callers copy
// what they need beyond that. Null means that no item is current.
const stock::Dish* ReceivingPage::currentItem() const {
    // An invalid index has row -1, which the range check below catches.
    const int row = stock_->currentIndex().row();
    if (row < 0 || row >= int(stockModel_->rows().size()))
        return nullptr;
    return &stockModel_->rows()[std::size_t(row)];
}

void ReceivingPage::showCurrentItem() {
    const stock::Dish* item = currentItem();
    const QString name = item ? item->dasaxeleba : QString();
    itemName_->setText(name);
    lineItemName_->setText(name);
}

// The check box carries the supplier's name, so it says what it would filter by. The stock list is
// not read here; the supplier enters its pattern when filterStock next runs.
void ReceivingPage::supplierChanged() {
    const QString text = supplier_->currentText();
    supplierFilter_->setText(text.isEmpty() ? supplierFilterCaption : text);
    filterDay();
}

// Reads the day's receipts and totals for the present boxes and fills the table anew. It also
// decides whether consignment can be chosen, since that depends on the same supplier and document
// boxes.
void ReceivingPage::filterDay() {
    const bool canConsign = !supplier_->currentText().isEmpty() && !document_->text().isEmpty();
    consignment_->setEnabled(canConsign);
    // A disabled box can still be checked, and save sends its state, so the mark has to go when
    // the supplier or the document is emptied.
    if (!canConsign)
        consignment_->setChecked(false);

    const receiving::DayFilter filter = receiving::DayFilter::fromBoxes(
        day_->date(), supplierNumber_->text(), supplier_->currentText(), document_->text());
    db::Db& db = db::threadDb();
    // Row r of the table shows receiptRows_[r]. receiptClicked relies on this, so the table must
    // not be sorted or filled separately from the vector.
    receiptRows_ = receiving::dayReceipts(db, filter);
    const receiving::Totals totals = receiving::dayTotals(db, filter);

    // Deletes the old items; the table owns the new ones from setItem on.
    receipts_->clearContents();
    receipts_->setRowCount(int(receiptRows_.size()));
    const QColor grey(0xC0, 0xC0, 0xC0);
    for (int r = 0; r < int(receiptRows_.size()); ++r) {
        const receiving::Receipt& row = receiptRows_[std::size_t(r)];
        receipts_->setItem(r, 0, cell(row.dasaxeleba));
        receipts_->setItem(r, 1, number(row.raodenoba));
        receipts_->setItem(r, 2, number(row.asagebi));
        receipts_->setItem(r, 3, number(row.gasayidi));
        // The value of a line is made here from quantity and price, whereas the totals under the
        // table come from dayTotals, which gets the same filter.
        QTableWidgetItem* purchaseValue = number(numbers::curProduct(row.raodenoba, row.asagebi));
        purchaseValue->setBackground(grey);
        receipts_->setItem(r, 4, purchaseValue);
        QTableWidgetItem* saleValue = number(numbers::curProduct(row.raodenoba, row.gasayidi));
        saleValue->setBackground(grey);
        receipts_->setItem(r, 5, saleValue);
        receipts_->setItem(r, 6, cell(row.tarigi.toString(QStringLiteral("dd.MM.yyyy"))));
        receipts_->setItem(r, deleteColumn, cell(QString()));
    }
    purchaseTotal_->setText(numbers::general(totals.purchase));
    saleTotal_->setText(numbers::general(totals.sale));
}

// Offers the item's stored prices for the new receipt, where they can be changed. The quantity is
// left empty, so that it is entered for each line.
void ReceivingPage::pickItem() {
    const stock::Dish* item = currentItem();
    if (!item)
        return;
    // Has to come before setFocus, because a box inside a disabled group cannot take the focus.
    line_->setEnabled(true);
    purchase_->setText(numbers::general(item->asagebi));
    sale_->setText(numbers::general(item->gasayidi));
    quantity_->clear();
    quantity_->setFocus();
    quantity_->selectAll();
}

void ReceivingPage::save() {
    // A day typed and not taken writes nothing (the box says why).
    if (!day_->commit())
        return;
    receiving::Entry entry;
    const stock::Dish* item = currentItem();
    // The id is 0 when no item is current. Quantity and prices go along as typed text; this page
    // does not parse them and leaves the judgement to receiving::save.
    entry.itemId = item ? item->id : 0;
    entry.quantity = quantity_->text();
    entry.purchasePrice = purchase_->text();
    entry.salePrice = sale_->text();
    entry.supplierNumber = supplierNumber_->text();
    entry.supplier = supplier_->currentText();
    entry.document = document_->text();
    entry.consignment = consignment_->isChecked();
    entry.day = day_->date();
    // Both refusals return before anything is emptied, so the entry stays as typed and can be
    // completed.
    switch (receiving::save(db::threadDb(), entry)) {
    case receiving::Saved::MissingField:
        inform(this, receiving::checkAllFields);
        return;
    case receiving::Saved::ConsignmentWithoutSupplier:
        inform(this, receiving::consignmentNeedsSupplier);
        return;
    case receiving::Saved::Saved:
        break;
    }
    // The supplier, document, day and consignment stay for the next line of the delivery.
    purchase_->clear();
    sale_->clear();
    quantity_->clear();
    // The stock list is read again with the same item current, and the table then shows the new
    // receipt with the changed totals.
    reloadStock();
    filterDay();
}

QString ReceivingPage::deleteQuestion(const receiving::Receipt& receipt) {
    const QString quantity = numbers::general(receipt.raodenoba);
    // The quantity stands in the text twice, and one argument fills both places. Passing all four
    // strings in one call also means that a name containing something like %2 is not filled in
    // again, as it would be with chained calls.
    return QStringLiteral("მიღების წაშლა: „%1“, რაოდენობა %2 (მომწოდებელი: %3, საბ.№ %4).\n"
                          "საქონლის ნაშთი შემცირდება %2-ით. ნამდვილად გსურთ წაშლა?")
        .arg(receipt.dasaxeleba, quantity, receipt.momwFN, receipt.sabN);
}

void ReceivingPage::receiptClicked(int row, int column) {
    // Clicks on the other columns do nothing. The row is checked against the vector because it is
    // used as an index into it.
    if (column != deleteColumn || row < 0 || row >= int(receiptRows_.size()))
        return;
    // A copy: the list may be read again while the question waits.
    const receiving::Receipt receipt = receiptRows_[std::size_t(row)];
    if (!confirm(this, deleteQuestion(receipt)))
        return;
    const int id = receipt.id;
    // Declared outside the lambda, since the result is needed after guarded has returned.
    receiving::Deleted deleted;
    guarded(this, [&] {
        // If remove throws, the two reloads are skipped and both lists stay as they were.
        deleted = receiving::remove(db::threadDb(), id);
        reloadStock();
        filterDay();
    });
    // Said after the lists are read again, so the page behind the message already shows the new
    // stock and totals.
    if (deleted.found)
        inform(this, receiving::deletedMessage(deleted));
}

} // namespace velmora::desktop
