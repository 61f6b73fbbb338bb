/*
 * Shows errors and questions, drops input during waits, and sets up grids and captioned fields for
 * the desk's windows. guarded() runs an action and turns what it throws into an error box; both
 * showError() overloads end in the same message box, with extra text for database errors. The grid
 * helpers work on a grid the caller owns: setUpGrid() ends in plainGrid(), showCell() fills cells
 * in place and resizegrid() shares out the width. The captioned fields are placed by one template.
 */
#include "gui.h"

#include "db/database.h"
#include "db/error.h"
#include "writechecks.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QTableWidget>
#include <QThread>

#include <algorithm>

namespace velmora::desktop {

// Error is caught ahead of std::exception and goes to the overload that can tell a database error
// from the others. Anything thrown that is neither passes through to the caller. The error box is
// modal and runs its own event loop, so timers go on firing until it is closed.
bool guarded(QWidget* parent, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const Error& e) {
        showError(parent, e);
    } catch (const std::exception& e) {
        showError(parent, QString::fromUtf8(e.what()));
    }
    return false;
}

// Returning true ends an event's delivery, so the input types listed here reach no widget. Paint
// and timer events fall to the default and are delivered as usual, which keeps the windows drawn.
bool InputDropper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        // The title bar's close button; closing from code goes on.
        return event->spontaneous();
    default:
        return QObject::eventFilter(watched, event);
    }
}

void pauseDroppingInput(int milliseconds) {
    static InputDropper dropper;
    // The filter is on the application only while processEvents() runs: input waiting in the queue
    // is taken out and discarded in that pass, not delivered later.
    qApp->installEventFilter(&dropper);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&dropper);
    // The sleep is held between 1 and 5 ms: a request for 200 sleeps 5 and one for 0 sleeps 1, so
    // a loop calling this neither spins nor goes long without painting.
    QThread::msleep(std::clamp(milliseconds, 1, 5));
}

void showError(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QStringLiteral("Velmora"), message);
}

void showError(QWidget* parent, const Error& error) {
    if (!dynamic_cast<const db::DbError*>(&error))
        return showError(parent, error.message());
    QString text = QStringLiteral("მონაცემთა ბაზასთან მუშაობა ვერ მოხერხდა.\n\n") + error.message();
    // A refused write names the files this account cannot write, instead of the engine's words.
    const auto* unavailable = dynamic_cast<const db::Unavailable*>(&error);
    if (unavailable && unavailable->reason() == db::Unavailable::Reason::ReadOnly) {
        // Looking for unwritable files may itself fail. That second error is swallowed, so the
        // user still sees the first one.
        try {
            const QStringList places = writechecks::unwritableDatabase(db::defaultDatabase());
            if (!places.isEmpty())
                text += QStringLiteral("\n\n") + writechecks::warning(places);
        } catch (const Error&) {
        }
    }
    showError(parent, text);
}

void inform(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("Velmora"), text);
}

bool confirm(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QStringLiteral("Velmora"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void resizegrid(QTableWidget* grid, int minWidth) {
    const int available = grid->width() - 50;
    int fixedCount = 0;
    int fixedSum = 0;
    bool anyWide = false;
    const int columns = grid->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (grid->columnWidth(c) <= minWidth) {
            ++fixedCount;
            fixedSum += grid->columnWidth(c);
        } else {
            anyWide = true;
        }
    }
    // With no wide column the divisor below would be zero. The return also covers narrow columns
    // that already use up the width.
    if (available - fixedSum <= 0 || !anyWide)
        return;
    // Example: a grid 650 wide with columns of 374 and 104 and a minWidth of 130 has 600
    // available; the 104 is kept and the wide column gets (600 - 104) / 1 = 496.
    const int share = (available - fixedSum) / (columns - fixedCount);
    if (share <= 4)
        return;
    for (int c = 0; c < columns; ++c)
        if (grid->columnWidth(c) > minWidth)
            grid->setColumnWidth(c, share);
}

QFont sized(QFont font, int pixels, bool bold) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QColor statusColor(int status) {
    switch (status) {
    case 1:
        return QColor(0xC0, 0xC0, 0xC0);
    case 2:
        return QColor(0x80, 0x80, 0x80);
    default:
        return QColor(0xA6, 0xCA, 0xF0);
    }
}

void PictureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The base class draws the cell's background first; in the other order it would cover the
    // picture. Drawing into a rectangle scales the picture to fill it, whatever its proportions.
    QStyledItemDelegate::paint(painter, option, index);
    painter->drawPixmap(option.rect, picture_);
}

void setUpGrid(QTableWidget* grid, const QStringList& titles) {
    // The column count comes first, because titles are set only for columns that exist.
    grid->setColumnCount(int(titles.size()));
    grid->setHorizontalHeaderLabels(titles);
    plainGrid(grid);
}

void plainGrid(QTableView* grid) {
    grid->verticalHeader()->hide();
    // Fixed stops the user from dragging column edges, but setColumnWidth() still works, and
    // resizegrid() relies on that.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(false);
    grid->setAlternatingRowColors(true);
}

QTableWidgetItem* showCell(QTableWidget* grid, int row, int column, const QString& text,
                           Qt::Alignment alignment) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        if (alignment)
            item->setTextAlignment(alignment);
        // The grid takes ownership of the item here, so callers may use the returned pointer only
        // as long as the cell exists.
        grid->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
    return item;
}

namespace {

// `field` named `name`, under its caption in rows 0 and 1 of `column`.
template <class W>
W* labelled(W* field, const char* name, const QString& caption, QGridLayout* grid, int column) {
    field->setObjectName(QString::fromLatin1(name));
    auto* label = new QLabel(caption, field->parentWidget());
    // As the field's buddy, the label passes the focus to it when a shortcut marked with an
    // ampersand in the caption is pressed.
    label->setBuddy(field);
    grid->addWidget(label, 0, column);
    grid->addWidget(field, 1, column);
    return field;
}

} // namespace

QLineEdit* labelledEdit(const char* name, const QString& caption, QWidget* parent,
                        QGridLayout* grid, int column) {
    return labelled(new QLineEdit(parent), name, caption, grid, column);
}

QComboBox* labelledCombo(const char* name, const QString& caption, QWidget* parent,
                         QGridLayout* grid, int column) {
    QComboBox* box = labelled(new QComboBox(parent), name, caption, grid, column);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace velmora::desktop
