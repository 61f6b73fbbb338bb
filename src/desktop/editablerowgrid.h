// EditableRowGrid: a grid typed over in place whose edited rows are stored one row at a time.
#pragma once

#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <set>

namespace velmora::desktop {

// A grid of the settings page: titles and cell lines, typed over in place. An edited row is
// stored when another row becomes current, on Enter (in the grid or in a cell's editor) and
// when the grid loses the focus; what a row shows and how it is stored are the page's.
class EditableRowGrid : public QTableWidget {
    Q_OBJECT

public:
    // What the page does with a row: shows its stored values, or stores what was typed.
    using RowAction = std::function<void(int row)>;

    EditableRowGrid(const char* name, const QStringList& titles, QWidget* parent);

    // `show` fills a row's cells from the page's rows; `store` stores an edited row (and
    // shows it again, stored or refused).
    void setRowActions(RowAction show, RowAction store);
    // A column edited through a pick list of `items`, typed over too when `freeText`.
    void setPickList(int column, std::function<QStringList()> items, bool freeText);

    // Shows a row through the page, without counting it as edited.
    void showRow(int row);
    // `count` rows, each shown through the page; no signals while they are filled.
    void showRows(int count);
    // The rows edited so far are no longer to be stored (they are read again).
    void forgetEdits() { edited_.clear(); }
    // Stores `row` if it was edited.
    void storeRow(int row);
    // Stores every edited row.
    void storePending();

protected:
    bool event(QEvent* event) override;

private:
    void watchDelegate(QAbstractItemDelegate* delegate);

    RowAction show_;
    RowAction store_;
    std::set<int> edited_;
    bool filling_ = false;
};

} // namespace velmora::desktop
