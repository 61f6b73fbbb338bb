#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace velmora {
class Error;
}

// Small pieces every window of the desk uses.
namespace velmora::desktop {

// Runs an action of a window; an error of the database or of a conversion stops it and is
// shown in the standard error box. Returns false when it failed.
bool guarded(QWidget* parent, const std::function<void()>& action);

// Drops what the user types or clicks, in every window, while it is installed on the
// application; closing a window from code goes on.
class InputDropper : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Keeps the windows painted for a moment while the program waits for something outside
// (the office), dropping what the user does meanwhile; then sleeps a few milliseconds.
void pauseDroppingInput(int milliseconds);

// A slot running `action` of `owner` through guarded().
template <class W, class A> auto guardedSlot(W* owner, void (A::*action)()) {
    return [owner, action] { guarded(owner, [owner, action] { (owner->*action)(); }); };
}

// The standard error box.
void showError(QWidget* parent, const QString& message);
// The error box for an error of the core: a failed statement gets a Georgian first line, the
// database's own words below it for the owner.
void showError(QWidget* parent, const Error& error);

// An information box with the program's caption.
void inform(QWidget* parent, const QString& text);
// What a cook or waiter is told when the line they acted on was moved on by another
// station meanwhile, and nothing was changed.
inline const QString lineMovedOn =
    QStringLiteral("ამ ჩანაწერის მდგომარეობა უკვე შეიცვალა; სია განახლდა.");

// A Yes/No question; true only for Yes.
bool confirm(QWidget* parent, const QString& question);

// Shares a grid's free width among its wide columns: the columns at most `minWidth` wide
// keep their width, the others share what is left of the width less 50, when that share is
// more than 4 pixels.
void resizegrid(QTableWidget* grid, int minWidth);

// The background of a kitchen line by its status: queued silver, taken grey, otherwise sky
// blue (started, or marked by the waiter).
QColor statusColor(int status);

// Paints a picture stretched over every cell of a column.
class PictureDelegate : public QStyledItemDelegate {
public:
    PictureDelegate(QPixmap picture, QObject* parent)
        : QStyledItemDelegate(parent), picture_(std::move(picture)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QPixmap picture_;
};

// `font` at a height of `pixels`, bold unless told otherwise.
QFont sized(QFont font, int pixels, bool bold = true);

// An edit with its caption above it (a labelled edit), in rows 0 and 1 of `column`.
QLineEdit* labelledEdit(const char* name, const QString& caption, QWidget* parent,
                        QGridLayout* grid, int column);
// A combo box with free text and its caption above it, in rows 0 and 1 of `column`; typed
// texts are not added to its list.
QComboBox* labelledCombo(const char* name, const QString& caption, QWidget* parent,
                         QGridLayout* grid, int column);

// A read-only grid with titles and row lines, no row indicator, no column resizing.
void setUpGrid(QTableWidget* grid, const QStringList& titles);
// The same look for any grid: no row indicator, no column resizing, whole rows selected,
// alternating rows without lines, read-only.
void plainGrid(QTableView* grid);

// Shows `text` in a cell of a grid, reusing the cell's item: a cell that shows it already is
// left alone, so that re-showing a long list costs only what changed. The alignment is that of
// a new item. Returns the cell's item.
QTableWidgetItem* showCell(QTableWidget* grid, int row, int column, const QString& text,
                           Qt::Alignment alignment = {});

} // namespace velmora::desktop
