/*
 * Shows a cook's queued lines and his work list in two grids, and moves a line on when its row is
 * clicked. The main window's timer drives it through tick(), which reloads with the filters in the
 * boxes when the countdown ends or the database has changed; enter() and the row actions reload
 * with the filters already held. Both ways end in reloadHeld(), which reads queueRows_ and
 * workRows_ and then fills the grids. A grid's row number is the index of its line in the matching
 * vector, and the click handlers depend on that.
 */
#include "kitchenpage.h"

#include "db/database.h"
#include "filter.h"
#include "gui.h"
#include "numbers.h"
#include "pictures.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora::desktop {

namespace {

// These two columns of the work list hold no text: delegates paint a picture in them, and a click
// there starts or finishes the line. The numbers must follow the order of the titles in the
// constructor.
constexpr int startColumn = 4;
constexpr int endColumn = 5;
constexpr int reloadAfter = 30;

// A box of the top bar. The bar shares its width among the boxes in the proportions of their
// design widths, so that the page fits a narrow screen as well.
QComboBox* filterBox(const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setMinimumWidth(90);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// A cell of the work list in the colour of its line's state; `font` is that of a new item.
void workCell(QTableWidget* grid, int row, int column, const QString& text,
              const QBrush& background, const QFont* font = nullptr, bool centred = false) {
    // Read before showCell(), which creates a missing item and would make every cell look like an
    // old one.
    const bool created = grid->item(row, column) == nullptr;
    QTableWidgetItem* item =
        showCell(grid, row, column, text, centred ? Qt::AlignCenter : Qt::Alignment());
    if (created && font)
        item->setFont(*font);
    if (item->background() != background)
        item->setBackground(background);
}

} // namespace

KitchenPage::KitchenPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Panel13"));
    bar->setFixedHeight(41);
    auto* filters = new QHBoxLayout(bar);
    filters->setContentsMargins(4, 2, 4, 2);
    cook_ = filterBox("ComboBox11", bar);
    queueType_ = filterBox("ComboBox13", bar);
    workType_ = filterBox("ComboBox12", bar);
    refreshButton_ = new QPushButton(QStringLiteral("Refresh"), bar);
    refreshButton_->setObjectName(QStringLiteral("Button18"));
    refreshButton_->setMinimumWidth(120);
    // The numbers are stretch factors: of 951 parts in all, the cook's box gets 144, the queue's
    // 372 and the work list's 435. The button has no factor and leaves the spare width to the
    // boxes.
    filters->addWidget(cook_, 144);
    filters->addWidget(queueType_, 372);
    filters->addWidget(workType_, 435);
    filters->addWidget(refreshButton_);
    layout->addWidget(bar);
    // The box is editable, so this runs on each change of its text while typing, not just on a
    // pick from the list.
    connect(cook_, &QComboBox::currentTextChanged, this,
            [this] { guarded(this, [this] { cookChanged(); }); });
    connect(refreshButton_, &QPushButton::clicked, this, &KitchenPage::refresh);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("Splitter2"));
    splitter_->setHandleWidth(6);
    splitter_->setStyleSheet(QStringLiteral("QSplitter::handle { background: red; }"));
    queue_ = new QTableWidget(splitter_);
    queue_->setObjectName(QStringLiteral("DBGrid10"));
    setUpGrid(queue_, {QStringLiteral("დასახელება"), QStringLiteral("რაოდენობა")});
    queue_->setFont(sized(font(), 32));
    queue_->horizontalHeader()->setFont(sized(font(), 21));
    queue_->verticalHeader()->setDefaultSectionSize(44);
    queue_->setColumnWidth(0, 374);
    queue_->setColumnWidth(1, 104);
    work_ = new QTableWidget(splitter_);
    work_->setObjectName(QStringLiteral("DBGrid11"));
    setUpGrid(work_, {QStringLiteral("დასახელება"), QStringLiteral("ოფიციანტი"),
                      QStringLiteral("რაოდენობა"), QStringLiteral("მაგიდა"),
                      QStringLiteral("START"), QStringLiteral("END")});
    // A selected row would be painted in the highlight colour, which hides the colour of the
    // line's status.
    work_->setSelectionMode(QAbstractItemView::NoSelection);
    work_->setFont(sized(font(), 48));
    work_->horizontalHeader()->setFont(sized(font(), 21));
    work_->verticalHeader()->setDefaultSectionSize(75);
    const int widths[] = {192, 70, 70, 70, 100, 100};
    for (int c = 0; c < 6; ++c)
        work_->setColumnWidth(c, widths[c]);
    // A view does not own its delegates; it is as their parent that work_ deletes them.
    work_->setItemDelegateForColumn(startColumn, new PictureDelegate(pictures::chef(), work_));
    work_->setItemDelegateForColumn(endColumn, new PictureDelegate(pictures::finishFlag(), work_));
    splitter_->setSizes({529, 600});
    layout->addWidget(splitter_, 1);
    // Moving the handle changes the width of both grids, so their columns are shared out again;
    // refresh() also makes the next tick reload.
    connect(splitter_, &QSplitter::splitterMoved, this, &KitchenPage::refresh);
    connect(queue_, &QTableWidget::cellDoubleClicked, this, [this](int row) { takeLine(row); });
    connect(work_, &QTableWidget::cellClicked, this, &KitchenPage::workListClicked);
}

void KitchenPage::fillCooks() {
    // Filling the box changes its text, which would otherwise run cookChanged() and its query.
    const QSignalBlocker block(cook_);
    cook_->clear();
    cook_->addItems(kitchen::cooks(db::threadDb()));
    // addItems() on an empty box selects the first entry, so the choice is taken back to start
    // with no cook.
    cook_->setCurrentIndex(-1);
    cook_->clearEditText();
}

void KitchenPage::cookChanged() {
    // The query runs before either box is touched, so a failure leaves both with their old lists.
    // The grids are not reloaded here; the next reload from the boxes picks up the emptied texts.
    const QStringList departments = kitchen::departments(db::threadDb(), cook_->currentText());
    for (QComboBox* box : {queueType_, workType_}) {
        box->clear();
        box->addItems(departments);
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
}

void KitchenPage::enter() {
    current_ = true;
    counter_ = 0;
    // This uses the held filters, so a text changed in the boxes since the last reload counts only
    // from the coming tick. If the reload fails, its error is shown and refresh() still runs, so a
    // tick tries again.
    guarded(this, [this] { reloadHeld(); });
    refresh();
}

void KitchenPage::refresh() {
    resizegrid(queue_, 130);
    resizegrid(work_, 160);
    // Nothing is queried here: with the counter at 30, the next tick makes it 31, which is over
    // the limit and therefore due.
    counter_ = reloadAfter;
}

void KitchenPage::tick() {
    ++counter_;
    refreshButton_->setText(QStringLiteral("Refresh %1").arg(reloadAfter - counter_));
    bool due = counter_ > reloadAfter;
    if (due)
        counter_ = 0;
    // A change made anywhere shows at once while the page is in front; the countdown goes on.
    try {
        // The order of the tests matters: changes_ is empty until setChangeWatch(), and changed()
        // is asked only while the page is in front. A failed check counts as no change, since the
        // countdown still brings a reload.
        if (current_ && changes_ && changes_->changed())
            due = true;
    } catch (const Error&) {
    }
    // The error box below runs an event loop in which the timer can call tick() again. reloading_
    // turns such calls away before they reload, though they still move the countdown.
    if (!due || reloading_)
        return;
    // The timer goes on while an error box is open: a failing database is reported once, not
    // on every tick, until a reload succeeds again.
    reloading_ = true;
    try {
        reloadFromBoxes();
        errorShown_ = false;
    } catch (const Error& e) {
        if (!errorShown_) {
            errorShown_ = true;
            showError(this, e);
        }
    }
    reloading_ = false;
}

void KitchenPage::reloadFromBoxes() {
    // The cook's name is held as typed, while the other two texts go through ifisstring() first.
    // All three are stored before the queries run, so they stay in force for enter() and the row
    // actions even if this reload fails.
    cookHeld_ = cook_->currentText();
    queueTypeHeld_ = ifisstring(queueType_->currentText());
    workTypeHeld_ = ifisstring(workType_->currentText());
    reloadHeld();
}

void KitchenPage::reloadHeld() {
    db::Db& db = db::threadDb();
    queueRows_ = kitchen::queue(db, cookHeld_, queueTypeHeld_);
    workRows_ = kitchen::workList(db, cookHeld_, workTypeHeld_);

    // The grids keep their items and change only what differs from the last reload.
    queue_->setRowCount(int(queueRows_.size()));
    for (int r = 0; r < int(queueRows_.size()); ++r) {
        const orders::OrderLine& l = queueRows_[std::size_t(r)].line;
        showCell(queue_, r, 0, l.kerdziDas);
        showCell(queue_, r, 1, numbers::general(l.raodenoba));
    }
    const QFont small = sized(font(), 13);
    const QFont middle = sized(font(), 21);
    // Lowering the row count deletes the items of the surplus rows; added rows have none until
    // workCell() creates them.
    work_->setRowCount(int(workRows_.size()));
    for (int r = 0; r < int(workRows_.size()); ++r) {
        const orders::OrderLine& l = workRows_[std::size_t(r)].line;
        const QBrush background(statusColor(l.statusi));
        workCell(work_, r, 0, l.kerdziDas, background);
        workCell(work_, r, 1, l.officiant, background, &small, true);
        workCell(work_, r, 2, numbers::general(l.raodenoba), background, &middle, true);
        workCell(work_, r, 3, QString::number(l.tableNum), background, &small, true);
        // The last two cells have no text but still need an item, which carries the background
        // behind their picture.
        workCell(work_, r, 4, QString(), background);
        workCell(work_, r, 5, QString(), background);
    }
}

void KitchenPage::takeLine(int row) {
    if (row < 0 || row >= int(queueRows_.size()))
        return;
    guarded(this, [&] {
        const bool moved = kitchen::take(db::threadDb(), queueRows_[std::size_t(row)].line.id);
        // The reload comes before the message, so the list behind the box is already up to date.
        // It runs even when nothing was moved, because the row on screen was then out of date.
        reloadHeld();
        if (!moved)
            inform(this, lineMovedOn);
    });
}

void KitchenPage::workListClicked(int row, int column) {
    if ((column != startColumn && column != endColumn) || row < 0 || row >= int(workRows_.size()))
        return;
    guarded(this, [&] {
        const int line = workRows_[std::size_t(row)].line.id;
        // Column 4 starts the line and column 5 finishes it; the check above has let no other
        // column through.
        const bool moved = column == startColumn ? kitchen::start(db::threadDb(), line)
                                                 : kitchen::finish(db::threadDb(), line);
        reloadHeld();
        if (!moved)
            inform(this, lineMovedOn);
    });
}

} // namespace velmora::desktop
