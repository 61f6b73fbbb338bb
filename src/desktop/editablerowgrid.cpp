// EditableRowGrid: the settings page's grids, their pick lists and when an edited row is stored.
#include "editablerowgrid.h"

#include "gui.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

namespace velmora::desktop {

namespace {

// A column edited through a pick list.
class PickListDelegate : public QStyledItemDelegate {
public:
    PickListDelegate(std::function<QStringList()> items, bool freeText, QObject* parent)
        : QStyledItemDelegate(parent), items_(std::move(items)), freeText_(freeText) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setEditable(freeText_);
        box->setInsertPolicy(QComboBox::NoInsert);
        // Asked for each time an editor opens, so the list shows what items_ returns at that
        // moment.
        box->addItems(items_());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    std::function<QStringList()> items_;
    bool freeText_;
};

// True for the container itself as well, and false for a null widget. A cell editor counts as
// inside, being a descendant of the grid.
bool inside(const QWidget* w, const QWidget* container) {
    for (; w; w = w->parentWidget())
        if (w == container)
            return true;
    return false;
}

} // namespace

EditableRowGrid::EditableRowGrid(const char* name, const QStringList& titles, QWidget* parent)
    : QTableWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    setUpGrid(this, titles);
    setShowGrid(true);
    // Comes after setUpGrid(), so these settings win over its own.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);

    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged is also emitted when code fills a cell; filling_ keeps such changes from
        // marking the row as edited.
        if (!filling_)
            edited_.insert(item->row());
    });
    // Moving to another row stores the row left.
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                // previousRow is -1 when no cell was current before, and a move within one row
                // stores nothing.
                if (previousRow >= 0 && previousRow != row)
                    storeRow(previousRow);
            });
    // Enter stores the current row: in the grid (see event()), or in an editor that it closes.
    watchDelegate(itemDelegate());
    // A grid that loses the focus stores its edited rows, once the editor has handed over.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // now is null when the whole application loses the focus; the edits then stay pending.
        if (now && inside(old, this) && !inside(now, this))
            QTimer::singleShot(0, this, [this] { storePending(); });
    });
}

void EditableRowGrid::setRowActions(RowAction show, RowAction store) {
    show_ = std::move(show);
    store_ = std::move(store);
}

void EditableRowGrid::setPickList(int column, std::function<QStringList()> items, bool freeText) {
    // The view does not own a column's delegate, so the grid is made its parent. It also needs its
    // own watch, as the default delegate's signal says nothing about this column's editors.
    auto* delegate = new PickListDelegate(std::move(items), freeText, this);
    setItemDelegateForColumn(column, delegate);
    watchDelegate(delegate);
}

void EditableRowGrid::watchDelegate(QAbstractItemDelegate* delegate) {
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                // Qt's delegate sends this hint for Enter, after it has committed the editor's
                // data, so the row is already marked as edited. Tab and Escape close with other
                // hints.
                if (hint == QAbstractItemDelegate::SubmitModelCache)
                    storeRow(currentRow());
            });
}

bool EditableRowGrid::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key still goes on to the base class after the row is stored.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            storeRow(currentRow());
    }
    return QTableWidget::event(event);
}

void EditableRowGrid::showRow(int row) {
    filling_ = true;
    // setRowActions() must have been called by now: calling an empty std::function throws.
    show_(row);
    filling_ = false;
}

void EditableRowGrid::showRows(int count) {
    // Changing the row count can move the current cell, and its signal would store a row in the
    // middle of the refill.
    const QSignalBlocker block(this);
    setRowCount(count);
    for (int r = 0; r < count; ++r)
        showRow(r);
}

void EditableRowGrid::storeRow(int row) {
    // Unedited rows end here, as does -1 when there is no current cell. The mark goes before
    // store_() runs, so a second call set off by the storing, by a change of focus for instance,
    // does not store the row twice.
    if (edited_.erase(row) == 0)
        return;
    store_(row);
}

void EditableRowGrid::storePending() {
    // Walks a copy, because storeRow() erases from edited_. With rows 2 and 5 marked, 2 is stored
    // first; if that already leads to 5 being stored, the later call for 5 finds no mark and does
    // nothing.
    const std::set<int> edited = edited_;
    for (const int row : edited)
        storeRow(row);
}

} // namespace velmora::desktop
