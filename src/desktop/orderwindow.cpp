/*
 * Runs one table's order in a modal dialog that is built once and reused for every table.
 * prepare() wipes the former table's state and reads the new one; adding, changing or deleting a
 * line is followed by a fresh read of lines and dishes, so the grids show what the database holds.
 * usernum_ names the order shown, and dishRows_ and lineRows_ translate grid rows into records, so
 * they must change together with the grids. followChanges() polls the watch and reloads through
 * showChanges(), which printing and clearing also call before they hand the order to bill_.
 */
#include "orderwindow.h"

#include "calculated.h"
#include "changetabledialog.h"
#include "consignmentdialog.h"
#include "db/database.h"
#include "desk.h"
#include "editquantitydialog.h"
#include "gui.h"
#include "numbers.h"
#include "pictures.h"
#include "prepaiddialog.h"
#include "quantitydialog.h"
#include "reportgrid.h"
#include "settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::desktop {

namespace {

// The caption of the first type tab. filterDishes() recognises that tab by its index, not by this
// text.
const QString all = QStringLiteral("ყველა");
// Positions in the header list that buildOrderPanel() gives the lines grid; lineClicked() decides
// by them what a click means.
constexpr int quantityColumn = 1;
constexpr int deleteColumn = 3;

constexpr Qt::Alignment numberAlignment = Qt::AlignRight | Qt::AlignVCenter;

} // namespace

void DoubleClickLabel::mouseDoubleClickEvent(QMouseEvent*) {
    Q_EMIT doubleClicked();
}

OrderWindow::OrderWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shekvetebi"));
    setWindowTitle(QStringLiteral("შეკვეთა"));
    resize(1006, 658);
    setFont(sized(font(), 20));
    // Comes before the rest because BillFlow is given status_ and the event filter goes on the two
    // grids, all of which are made here.
    buildUi();

    quantityDialog_ = new QuantityDialog(this);
    editQuantityDialog_ = new EditQuantityDialog(this);
    changeTableDialog_ = new ChangeTableDialog(this);
    prepaidDialog_ = new PrepaidDialog(this);
    consignmentDialog_ = new ConsignmentDialog(this);
    bill_ = std::make_unique<BillFlow>(this, status_, fiscalOptions, openBillSheet, templateFolder);

    fiscalOptions.wait = waitForFiscalPrinter;
    // Installed when both grids exist: a resize of either one sets the column widths of both.
    dishes_->installEventFilter(this);
    lines_->installEventFilter(this);
}

void OrderWindow::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(buildTableLabel());
    layout->addWidget(buildTypeTabs());

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(splitter_, 1);
    // Both panels are created with the splitter as parent, which places them in order of creation:
    // the menu left, the order right. Swapping the two calls would swap the sides.
    menuPanel_ = buildMenuPanel();
    buildOrderPanel();
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { setColumnWidths(); });

    layout->addLayout(buildBottomBar());
    layout->addWidget(buildStatusBar());
}

DoubleClickLabel* OrderWindow::buildTableLabel() {
    tableLabel_ = new DoubleClickLabel(this);
    tableLabel_->setObjectName(QStringLiteral("Label1"));
    tableLabel_->setFont(sized(font(), 48));
    tableLabel_->setCursor(Qt::PointingHandCursor);
    tableLabel_->setFixedHeight(55);
    connect(tableLabel_, &DoubleClickLabel::doubleClicked, this, &OrderWindow::moveOrder);
    return tableLabel_;
}

QTabBar* OrderWindow::buildTypeTabs() {
    types_ = new QTabBar(this);
    types_->setObjectName(QStringLiteral("TabControl1"));
    types_->setShape(QTabBar::RoundedSouth);
    types_->setFont(sized(font(), 12));
    types_->setExpanding(false);
    // Code that changes the tabs itself (setLists(), prepare()) blocks this signal, so that it
    // does not filter the dishes at every step.
    connect(types_, &QTabBar::currentChanged, this,
            [this] { guarded(this, [this] { filterDishes(); }); });
    return types_;
}

QWidget* OrderWindow::buildMenuPanel() {
    auto* panel = new QWidget(splitter_);
    panel->setObjectName(QStringLiteral("Panel2"));
    auto* left = new QVBoxLayout(panel);
    left->setContentsMargins(0, 0, 0, 0);
    waiter_ = new QComboBox(panel);
    waiter_->setObjectName(QStringLiteral("ComboBox1"));
    // Being editable also lets showWaiter() display the waiter of an open order who is not in the
    // list of active ones.
    waiter_->setEditable(true);
    // A typed name is used for the order but never joins the list.
    waiter_->setInsertPolicy(QComboBox::NoInsert);
    left->addWidget(waiter_);
    auto* nameCaption = new QLabel(QStringLiteral("დასახელება"), panel);
    nameCaption->setObjectName(QStringLiteral("Label2"));
    left->addWidget(nameCaption);
    name_ = new QLineEdit(panel);
    name_->setObjectName(QStringLiteral("Edit1"));
    name_->setFont(sized(font(), 19));
    left->addWidget(name_);
    // Filters at each keystroke. prepare() and addDish() block the signal while they clear the
    // box, because they filter once themselves afterwards.
    connect(name_, &QLineEdit::textChanged, this,
            [this] { guarded(this, [this] { filterDishes(); }); });
    // Thousands of dishes: the browser reads them a page at a time as it is scrolled.
    dishModel_ = new ReportModel({{QStringLiteral("დასახელება"), ColumnKind::Text},
                                  {QStringLiteral("ფასი"), ColumnKind::Number},
                                  {QStringLiteral("ნაშთი"), ColumnKind::Number}},
                                 this);
    dishes_ = reportGrid(QStringLiteral("DBGrid1"), dishModel_, panel);
    plainGrid(dishes_);
    dishes_->setFont(sized(font(), 15));
    dishes_->verticalHeader()->setDefaultSectionSize(dishes_->fontMetrics().height() + 8);
    left->addWidget(dishes_, 1);
    // addDish() works on the grid's current row, which the double-click has just set.
    connect(dishes_, &QTableView::doubleClicked, this, [this] { addDish(); });
    return panel;
}

void OrderWindow::buildOrderPanel() {
    auto* orderPanel = new QWidget(splitter_);
    auto* right = new QVBoxLayout(orderPanel);
    right->setContentsMargins(0, 0, 0, 0);
    auto* checks = new QHBoxLayout;
    serviceCharge_ = new QCheckBox(QStringLiteral("+"), orderPanel);
    serviceCharge_->setObjectName(QStringLiteral("CheckBox2"));
    serviceCharge_->setChecked(true);
    checks->addWidget(serviceCharge_);
    // clicked, unlike toggled, is emitted for the user's clicks and not for setChecked(), so
    // setting the box from code reads nothing from the database.
    connect(serviceCharge_, &QCheckBox::clicked, this, &OrderWindow::serviceChargeClicked);
    consignment_ = new QCheckBox(QStringLiteral("კონსიგნაცია"), orderPanel);
    consignment_->setObjectName(QStringLiteral("CheckBox1"));
    checks->addWidget(consignment_);
    checks->addStretch();
    printButton_ = new QPushButton(orderPanel);
    printButton_->setObjectName(QStringLiteral("SpeedButton2"));
    printButton_->setIcon(pictures::printer());
    printButton_->setIconSize(QSize(49, 43));
    printButton_->setFixedSize(49, 43);
    printButton_->setFlat(true);
    // Push buttons in a QDialog are auto-default: without this, Enter in the dish name box could
    // press the button and print a bill. The payment and clearing buttons switch it off for the
    // same reason.
    printButton_->setAutoDefault(false);
    printButton_->setToolTip(QStringLiteral("ანგარიშის ბეჭდვა"));
    checks->addWidget(printButton_);
    connect(printButton_, &QPushButton::clicked, this, &OrderWindow::printBillClicked);
    right->addLayout(checks);
    lines_ = new QTableWidget(orderPanel);
    lines_->setObjectName(QStringLiteral("DBGrid2"));
    // The last column has no caption; its cells stay empty and the delegate below paints the
    // delete mark into them.
    setUpGrid(lines_, {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა"),
                       QStringLiteral("ფასი"), QString()});
    lines_->setFont(sized(font(), 15));
    lines_->setItemDelegateForColumn(deleteColumn,
                                     new PictureDelegate(pictures::deleteMark(), lines_));
    right->addWidget(lines_, 1);
    connect(lines_, &QTableWidget::cellClicked, this, &OrderWindow::lineClicked);
}

QLayout* OrderWindow::buildBottomBar() {
    auto* bottom = new QHBoxLayout;
    auto* totals = new QVBoxLayout;
    sum_ = new QLabel(this);
    sum_->setObjectName(QStringLiteral("DBText1"));
    totals->addWidget(sum_);
    total_ = new QLabel(QStringLiteral("0"), this);
    total_->setObjectName(QStringLiteral("Label3"));
    total_->setFont(sized(font(), 27));
    totals->addWidget(total_);
    bottom->addLayout(totals);
    prepaid_ = new QLabel(this);
    prepaid_->setObjectName(QStringLiteral("DBText2"));
    prepaid_->setStyleSheet(QStringLiteral("color: blue;"));
    prepaid_->setToolTip(QStringLiteral("წინასწარ გადახდილი თანხა"));
    bottom->addWidget(prepaid_);
    bottom->addStretch();
    payment_ = new QPushButton(QStringLiteral("გადახდა"), this);
    payment_->setObjectName(QStringLiteral("Button2"));
    payment_->setAutoDefault(false);
    bottom->addWidget(payment_);
    connect(payment_, &QPushButton::clicked, this, &OrderWindow::payment);
    clearButton_ = new QPushButton(QStringLiteral("სუფრის ალაგება"), this);
    clearButton_->setObjectName(QStringLiteral("Button1"));
    clearButton_->setAutoDefault(false);
    bottom->addWidget(clearButton_);
    connect(clearButton_, &QPushButton::clicked, this, &OrderWindow::clearTable);
    return bottom;
}

QStatusBar* OrderWindow::buildStatusBar() {
    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    status_->setSizeGripEnabled(false);
    return status_;
}

void OrderWindow::setLists(const QStringList& types, const QStringList& activeWaiters) {
    // Removing and adding tabs changes the current one, and each change would run a dish query.
    const QSignalBlocker block(types_);
    while (types_->count() > 0)
        types_->removeTab(0);
    // Must stay first: index 0 means no restriction by type in filterDishes(), and prepare() goes
    // back to it.
    types_->addTab(all);
    for (const QString& t : types)
        types_->addTab(t);
    waiter_->clear();
    waiter_->addItems(activeWaiters);
}

void OrderWindow::openTable(int table) {
    if (prepare(table))
        exec();
}

// The former table's lines, sums and order number are wiped before anything is read, so a failed
// read cannot leave them under the new table's number.
bool OrderWindow::prepare(int table) {
    table_ = table;
    total_->setText(QStringLiteral("0"));
    tableLabel_->setText(QString::number(table));
    sum_->clear();
    sumOpen_ = false;
    usernum_ = -1;
    lineRows_.clear();
    lines_->setRowCount(0);
    // Locked until showWaiter() has seen the table's state; it stays locked if the read fails.
    waiter_->setEnabled(false);
    consignment_->setChecked(false);
    {
        // Clearing the name and resetting the tab would each filter the dishes; the single
        // filterDishes() below does it for both.
        const QSignalBlocker blockName(name_);
        const QSignalBlocker blockTypes(types_);
        name_->clear();
        types_->setCurrentIndex(0);
    }
    menuPanel_->resize(width() / 2, menuPanel_->height());
    // The second half is taken as the remainder so that odd widths add up: 1007 gives 503 and 504.
    splitter_->setSizes({width() / 2, width() - width() / 2});
    setColumnWidths();
    withCharge_ = true;
    // Everything is read afresh below; only later changes are news. A watch that cannot look
    // now keeps its news, which costs one more reload at most.
    try {
        if (changes_)
            changes_->catchUp();
    } catch (const Error&) {
    }
    return guarded(this, [&] {
        db::Db& db = db::threadDb();
        const orders::TableState row = orders::findTable(db, table);
        // Needed before reloadOrder(), which computes the total from percent_.
        percent_ = settings::read(db).momsaxureoba;
        serviceCharge_->setText(QStringLiteral(" + %1%").arg(numbers::general(percent_)));
        // reloadLines() reads by usernum_, so it is set before reloadOrder(). For a free table it
        // stays -1 and the grid stays empty.
        if (orders::occupied(row.busy))
            usernum_ = row.usernum;
        showWaiter(row);
        reloadOrder(row);
        filterDishes();
    });
}

bool OrderWindow::eventFilter(QObject* watched, QEvent* event) {
    // The column widths follow the grids' widths.
    if (event->type() == QEvent::Resize && (watched == dishes_ || watched == lines_))
        setColumnWidths();
    // The filter only observes: the event still goes on to the grid.
    return QDialog::eventFilter(watched, event);
}

void OrderWindow::setColumnWidths() {
    dishes_->setColumnWidth(0, std::max(0, dishes_->width() - 190));
    dishes_->setColumnWidth(1, 80);
    dishes_->setColumnWidth(2, 80);
    lines_->setColumnWidth(0, std::max(0, lines_->width() - 220));
    lines_->setColumnWidth(1, 80);
    lines_->setColumnWidth(2, 80);
    lines_->setColumnWidth(3, 30);
}

// Sets a new reader for the dish browser from the type tab and the typed name. The first tab, or
// no tab at all, gives the pattern "%"; a typed "ab" becomes "ab%".
void OrderWindow::filterDishes() {
    const QString type =
        types_->currentIndex() <= 0 ? QStringLiteral("%") : types_->tabText(types_->currentIndex());
    const QString name = name_->text() + u'%';
    // The reader below only appends, so the rows of the former filter have to go first; otherwise
    // a grid row would point at the wrong dish.
    dishRows_.clear();
    // Name and type are captured by value because the reader is called again later, as the grid is
    // scrolled, when both locals are gone.
    dishModel_->setReader([this, name, type](int after, int limit) {
        std::vector<stock::Dish> page =
            stock::filter(db::threadDb(), name, type, reports::Page{after, limit});
        std::vector<ReportRow> rows;
        rows.reserve(page.size());
        for (const stock::Dish& d : page)
            rows.push_back({d.id, {d.dasaxeleba, d.gasayidi, d.raodenoba}});
        // Kept in step with the rows given to the model: addDish() uses the grid's row as an index
        // into dishRows_.
        dishRows_.insert(dishRows_.end(), page.begin(), page.end());
        return rows;
    });
    if (!dishRows_.empty())
        dishes_->setCurrentIndex(dishModel_->index(0, 0));
}

void OrderWindow::addDish() {
    // An entry of fewer than two characters counts as no waiter, whether the box is empty or a
    // single letter was typed.
    if (waiter_->currentText().size() < 2) {
        inform(this, QStringLiteral("აირჩიეთ ოფიციანტი"));
        return;
    }
    // The row is -1 when no dish is current, for example after a filter that found nothing.
    const int row = dishes_->currentIndex().row();
    if (row < 0 || row >= int(dishRows_.size()))
        return;
    const std::optional<desk::Added> added =
        quantityDialog_->ask(table_, dishRows_[std::size_t(row)], waiter_->currentText());
    if (!added)
        return;
    // The first dish of a free table gives it an order, so the number is taken over before
    // reloadOrder() reads the lines by it.
    usernum_ = added->usernum;
    {
        // Without the block, clearing would filter the dishes here and filterDishes() would do it
        // again below.
        const QSignalBlocker block(name_);
        name_->clear();
    }
    name_->setFocus();
    Q_EMIT tablesChanged();
    guarded(this, [&] {
        filterDishes(); // shows the new stock
        reloadOrder(orders::findTable(db::threadDb(), table_));
    });
}

void OrderWindow::reloadLines() {
    // Lines may come and go through other stations: the selection follows the line's ID, not
    // its row, and the grid stays scrolled where it was.
    std::optional<int> selected;
    // The ID has to be taken before lineRows_ is replaced, since the grid knows only row numbers.
    const QModelIndexList selectedRows = lines_->selectionModel()->selectedRows();
    if (!selectedRows.isEmpty() && selectedRows.front().row() < int(lineRows_.size()))
        selected = lineRows_[std::size_t(selectedRows.front().row())].id;
    // currentColumn() is -1 when no cell is current; column 0 is used then.
    const int column = std::max(0, lines_->currentColumn());
    const int top = lines_->verticalScrollBar()->value();
    const int left = lines_->horizontalScrollBar()->value();

    // Without an order there is nothing to ask the database, and the grid becomes empty.
    lineRows_ = usernum_ == -1 ? std::vector<orders::OrderLine>()
                               : orders::orderLines(db::threadDb(), usernum_);
    lines_->setRowCount(int(lineRows_.size()));
    for (int r = 0; r < int(lineRows_.size()); ++r) {
        const orders::OrderLine& l = lineRows_[std::size_t(r)];
        showCell(lines_, r, 0, l.kerdziDas);
        showCell(lines_, r, 1, numbers::general(l.raodenoba), numberAlignment);
        showCell(lines_, r, 2, numbers::general(l.sulfasi()), numberAlignment);
        showCell(lines_, r, 3, QString());
    }

    // If the line with ID 7 was in row 2 and another station deleted row 0, it is now found in row
    // 1 and selected there.
    if (selected) {
        const auto line =
            std::find_if(lineRows_.begin(), lineRows_.end(),
                         [&](const orders::OrderLine& l) { return l.id == *selected; });
        if (line != lineRows_.end())
            lines_->setCurrentCell(int(line - lineRows_.begin()), column);
        else // gone: no other line is selected in its place
            lines_->selectionModel()->clear();
    }
    // Restored last, because setCurrentCell() may scroll the grid to the selected line.
    lines_->verticalScrollBar()->setValue(top);
    lines_->horizontalScrollBar()->setValue(left);
}

void OrderWindow::showWaiter(const orders::TableState& row) {
    const bool open = orders::occupied(row.busy);
    if (open)
        waiter_->setEditText(row.oficiant);
    else
        waiter_->setCurrentIndex(waiter_->count() > 0 ? 0 : -1);
    waiter_->setEnabled(!open);
}

void OrderWindow::followChanges() {
    // Each of these returns comes before changed() is asked, so the news is still there at a later
    // tick.
    if (!changes_ || !isVisible() || bill_->waiting() ||
        QApplication::mouseButtons() != Qt::NoButton)
        return;
    // While exec() runs, this window is itself the active modal widget; only another one, such as
    // a dialog or message box above it, holds the reload back.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this)
        return;
    // A database problem is told at the cashier's next action, not every half second; the
    // watch reports a change again once its connection is back.
    try {
        if (changes_->changed())
            showChanges();
    } catch (const Error&) {
    }
}

void OrderWindow::showChanges() {
    const orders::TableState row = orders::findTable(db::threadDb(), table_);
    const bool open = orders::occupied(row.busy);
    const int usernum = open ? row.usernum : -1;
    // The waiter box follows an order that came or went, unless the cashier is in it.
    const bool editingWaiter = waiter_->hasFocus() || waiter_->lineEdit()->hasFocus();
    // The box is enabled for a free table and locked for an open one, so enabled == open means it
    // is out of step. After addDish() put the first dish on a free table, usernum_ already
    // matches, but the box is still enabled; this second test gets it locked.
    if (!editingWaiter && (usernum != usernum_ || waiter_->isEnabled() == open))
        showWaiter(row);
    usernum_ = usernum;
    reloadLines();
    showPrepaid();
    // A sum once shown is read again even if the table has become free meanwhile, so that the old
    // amount does not stay on display.
    if (open || sumOpen_) {
        readSum(row.usernum);
        setTotalLabel(withCharge_);
    }
}

// Callers set usernum_ first: the lines are read by it, the sum by the row's number. Unlike
// showChanges(), which keeps the label as it was, this goes back to the total with the charge.
void OrderWindow::reloadOrder(const orders::TableState& row) {
    reloadLines();
    showPrepaid();
    if (orders::occupied(row.busy) || sumOpen_) {
        readSum(row.usernum);
        setTotalLabel(true);
    }
}

void OrderWindow::showPrepaid() {
    const desk::Prepaid paid = desk::prepaid(db::threadDb(), table_);
    // Without a stored amount the label is blank instead of showing 0.
    prepaid_->setText(paid.hasAmount ? numbers::general(paid.amount) : QString());
}

// Updates the plain sum only. A call of setTotalLabel() has to follow, or the total still belongs
// to the former sum.
void OrderWindow::readSum(int usernum) {
    orderSum_ = orders::orderSum(db::threadDb(), usernum);
    sumOpen_ = true;
    sum_->setText(numbers::general(orderSum_));
}

// Works from orderSum_ and percent_ without reading the database. withCharge_ records what the
// label shows, so that a later showChanges() can keep it.
void OrderWindow::setTotalLabel(bool withCharge) {
    withCharge_ = withCharge;
    total_->setText(numbers::totalLabel(withCharge ? calc::orderTotal(orderSum_, percent_)
                                                   : numbers::cur(orderSum_)));
}

void OrderWindow::showTotalByServiceBox() {
    readSum(orders::findTable(db::threadDb(), table_).usernum);
    setTotalLabel(serviceCharge_->isChecked());
}

void OrderWindow::serviceChargeClicked() {
    guarded(this, [&] { showTotalByServiceBox(); });
}

void OrderWindow::lineClicked(int row, int column) {
    if (row >= 0 && row < int(lineRows_.size())) {
        // A copy, because reloadLines() replaces lineRows_ while the line is still in use; a
        // reference into the vector would dangle.
        const orders::OrderLine line = lineRows_[std::size_t(row)];
        if (column == quantityColumn) {
            // A false answer skips the reload; otherwise the dishes are read again as well, for
            // their stock column.
            if (editQuantityDialog_->ask(table_, line))
                guarded(this, [&] {
                    reloadLines();
                    filterDishes();
                });
        } else if (column == deleteColumn &&
                   confirm(this, QStringLiteral("ნამდვილად გსურთ ამ ჩანაწერის წაშლა?"))) {
            deleteLine(line);
        }
    }
    // Runs after a click in any column, also when a dialog was cancelled, so the label then
    // follows the service box again.
    guarded(this, [&] { showTotalByServiceBox(); });
}

void OrderWindow::deleteLine(const orders::OrderLine& line) {
    guarded(this, [&] {
        db::Db& db = db::threadDb();
        // The fiscal printer gets the table's prepaid amount before anything is deleted; its
        // answer does not decide anything.
        bill_->handPrepaidToPrinter(db, table_);

        const bool freed = desk::deleteLine(db, line.id, table_);
        reloadLines();
        filterDishes();
        if (freed)
            Q_EMIT tablesChanged();
    });
}

// Takes the values from the widgets and lineRows_ as they are now. The last field says whether any
// lines are shown, so printing and clearing call showChanges() beforehand to have it agree with
// the database.
BillOrder OrderWindow::billOrder() const {
    return BillOrder{table_, percent_, serviceCharge_->isChecked(), waiter_->currentText(),
                     !lineRows_.empty()};
}

void OrderWindow::printBillClicked() {
    // The grid shows what the bill is about to show, and afterwards what the table holds.
    if (!guarded(this, [&] { showChanges(); }))
        return;
    std::optional<billing::Bill> billed;
    const QString problem = bill_->printBill(billOrder(), billed);
    // Runs whether or not the bill was printed. The problem is shown only afterwards, so the error
    // box stands over the current order.
    guarded(this, [&] { showChanges(); });
    if (!problem.isEmpty())
        showError(this, problem);
}

void OrderWindow::clearTable() {
    // The lines the grid shows are those of the table now.
    if (!guarded(this, [&] { showChanges(); }))
        return;
    // An empty table ends here without a question.
    if (lineRows_.empty())
        return;
    if (!confirm(this, QStringLiteral("ნამდვილად გსურთ სუფრის ალაგება?")))
        return;
    int usernum = 0;
    double total = 0;
    // Read after the question was answered, since the window does not follow changes while the box
    // is open. The same total then goes to the consignment dialog and to printAndClear().
    if (!guarded(this, [&] {
            db::Db& db = db::threadDb();
            usernum = orders::findTable(db, table_).usernum;
            total = orders::orderSum(db, usernum_);
        }))
        return;
    std::optional<billing::Consignment> consignment;
    if (consignment_->isChecked()) {
        // The dialog is given the amount both without and with the service charge; withService
        // carries the choice into the bill.
        const ConsignmentDialog::Answer answer =
            consignmentDialog_->ask(QString::number(usernum), numbers::general(total),
                                    numbers::general(calc::orderTotal(total, percent_)));
        consignment = billing::Consignment{answer.name, answer.withService};
    }

    // Whatever became of the bill, the table is cleared (a failure gives NoOrder).
    const billing::Cleared cleared = bill_->printAndClear(billOrder(), usernum, total, consignment);
    if (cleared == billing::Cleared::NewLinesStay) {
        inform(this, billing::newLinesStay);
        // The table keeps an order, so the window stays open and takes the order number from the
        // table's row before it reads the lines.
        guarded(this, [&] {
            const orders::TableState row = orders::findTable(db::threadDb(), table_);
            usernum_ = row.usernum;
            reloadOrder(row);
        });
    }
    // Sent for every outcome. After that the window closes if the table was freed, stays as just
    // reloaded if new lines remain, and otherwise shows the table's present state.
    Q_EMIT tablesChanged();
    if (cleared == billing::Cleared::Freed)
        close();
    else if (cleared != billing::Cleared::NewLinesStay)
        guarded(this, [&] { showChanges(); });
}

void OrderWindow::moveOrder() {
    orders::TableState row;
    // A failed read and a free table both end here: without an open order there is nothing to
    // move.
    if (!guarded(this, [&] { row = orders::findTable(db::threadDb(), table_); }) ||
        !orders::occupied(row.busy))
        return;
    if (!changeTableDialog_->ask(table_, row.usernum))
        return;
    // The window still stands for the old table number, so it closes instead of reloading.
    close();
    Q_EMIT tablesChanged();
}

void OrderWindow::payment() {
    // Saving stores the amount only; the totals stay as they are.
    if (prepaidDialog_->ask(table_))
        guarded(this, [&] { showPrepaid(); });
}

} // namespace velmora::desktop
