#pragma once

#include "billing.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>
#include <memory>

class QAbstractItemModel;
class QTableView;

namespace velmora::sheet {
class Workbook;
}

// The office's spreadsheets at the desk: the printed bill and the report exports.
namespace velmora::desktop {

// Sets the office up for the desk and starts it in the background, so that the first bill
// does not wait for it: while the office works the windows keep painting and what the user
// does is dropped.
void startOffice();

// The bill template opened in the office, for the order window to print the bill on.
std::unique_ptr<billing::Sheet> openOfficeBillSheet(const QString& templatePath);
// The bill's sheet over a workbook of the office (the first sheet), printed on an 80 mm
// receipt roll: each copy is as long as the bill, so the roll is cut after the thanks line.
std::unique_ptr<billing::Sheet> billSheet(std::shared_ptr<sheet::Workbook> workbook);

// Where a grid cell keeps the value an export writes (a number, a date, a text); a cell
// without one is exported with what it shows.
constexpr int rawValueRole = Qt::UserRole;

// The export template named `name` in `folder`: the ".xls" file, else the ".xlsx" file; an
// empty text when there is neither.
QString exportTemplate(const QString& folder, const QString& name);

// A new workbook from the template holding a grid's rows: A1 the title, row 3 the column
// titles from column B, rows 4 onward the raw values, a column without a title left empty.
// Columns beyond Z are left out. The rows a report grid has not read yet are read first. Two
// calls to the office, whatever the size of the grid.
std::unique_ptr<sheet::Workbook> exportGrid(const QString& title, const QString& templatePath,
                                            QAbstractItemModel& grid);

// The export of a report tab: the grid in a new workbook from the template `templateName`
// of the program's folder, shown to the user unsaved. Nothing happens without a template or
// without rows; an error of the office is thrown (velmora::Error).
// Afterwards the grid's last row is current.
void excellgo(const QString& title, const QString& templateName, QTableView* grid,
              const QString& folder = QCoreApplication::applicationDirPath());

} // namespace velmora::desktop
