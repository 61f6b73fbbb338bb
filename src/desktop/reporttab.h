// ReportTab: what the report tabs share: the filter bar, the grid of a report model, the export.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <vector>

class QTableView;
class QVBoxLayout;

namespace velmora::desktop {

class ReportFilterBar;
class ReportModel;
struct ReportColumn;

// A tab of the reports: its filter bar at the top, a grid of a report model under it (the
// footer of totals, if any, below), and the grid going to a new spreadsheet of the tab's
// template. "ძებნა" runs search(), the hidden button prepare() and the export button
// exportGrid(), each showing its error in the error box. The first column takes what the
// design's widths of the others leave.
class ReportTab : public QWidget {
public:
    // When the columns are laid out: as the tab is resized too, or only when the tab asks.
    enum class ColumnFit { OnResize, WhenAsked };

    // The grid in a new spreadsheet.
    void exportGrid();
    // "ძებნა".
    virtual void search() = 0;
    // The tab became current (tabs without a hidden button are prepared otherwise).
    virtual void prepare() {}

protected:
    ReportTab(const char* name, QString exportTitle, QString exportTemplate, QList<int> widths,
              QWidget* parent, ColumnFit fit = ColumnFit::OnResize);
    // Makes the tab's filter bar (call once, first, in the subclass's constructor).
    ReportFilterBar* makeFilter(const char* name, const QString& title);
    // Makes the tab's model and grid, under the filter (call once, in the subclass's
    // constructor).
    void makeGrid(const char* gridName, std::vector<ReportColumn> columns);
    // Connects the filter bar's buttons to search(), prepare() and exportGrid() (call once
    // the bar has its buttons).
    void connectFilter();
    // The design's widths: `widths` for the columns from the second on.
    virtual void setColumnWidths();
    void resizeEvent(QResizeEvent* event) override;

    ReportFilterBar* filter_ = nullptr;
    ReportModel* model_ = nullptr;
    QTableView* grid_ = nullptr;

private:
    QVBoxLayout* layout_;
    const QString exportTitle_;
    const QString exportTemplate_;
    const QList<int> widths_;
    const ColumnFit fit_;
};

// The design's widths of a report grid: `widths` for the columns from the second on, the
// first taking what is left of the grid's width less 50 (at least 100 pixels).
void fitFirstColumn(QTableView* grid, const QList<int>& widths);

} // namespace velmora::desktop
