#pragma once

#include <QString>
#include <functional>

class QTableWidget;
class QWidget;

// Small pieces every window of the desk uses.
namespace velmora::desktop {

// Runs an action of a window; an error of the database or of a conversion stops it and is
// shown in the standard error box. Returns false when it failed.
bool guarded(QWidget* parent, const std::function<void()>& action);

// An information box with the program's caption.
void inform(QWidget* parent, const QString& text);
// A Yes/No question; true only for Yes.
bool confirm(QWidget* parent, const QString& question);

// Shares a grid's free width among its wide columns: the columns at most `minWidth` wide
// keep their width, the others share what is left of the width less 50, when that share is
// more than 4 pixels.
void resizegrid(QTableWidget* grid, int minWidth);

// A read-only grid with titles and row lines, no row indicator, no column resizing.
void setUpGrid(QTableWidget* grid, const QStringList& titles);

} // namespace velmora::desktop
