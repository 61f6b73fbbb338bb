#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <exception>
#include <functional>
#include <vector>

class QTableView;
class QWidget;

// The report tabs' grids: rows read a page at a time as the grid is scrolled to them, shown
// in the desk's formats, each cell keeping its raw value for the spreadsheet export.
namespace velmora::desktop {

// How a column shows its raw values.
enum class ColumnKind {
    Text,
    Integer,
    Amount,   // a number: at most four decimals, the system separator, no thousands separator
    Number,   // a number as it stands, in the desk's general format
    Date,     // dd.MM.yyyy
    DateTime, // dd.MM.yyyy HH:mm
    Picture,  // no value: a column drawn by a delegate, exported empty
};

struct ReportColumn {
    QString title;
    ColumnKind kind = ColumnKind::Text;
};

// A row of a report: its key (the ID the report is ordered by) and a raw value per column.
struct ReportRow {
    int key = 0;
    QVariantList values;
};

// A number as the report grids and footers show it: rounded to four decimals, written in the
// shortest form with the system decimal separator and no thousands separator.
QString amountText(double value);
// A raw value as a column of `kind` shows it.
QString shownText(const QVariant& value, ColumnKind kind);

class ReportModel : public QAbstractTableModel {
public:
    // Reads the rows that follow key `after` in the report's order (0: from the first), at
    // most `limit` of them; an error is thrown (velmora::Error).
    using Reader = std::function<std::vector<ReportRow>(int after, int limit)>;
    // Stores a value typed into the editable column and returns the raw value stored; throws
    // velmora::Error to refuse it (nothing is stored, the cell keeps its value).
    using Writer = std::function<QVariant(const ReportRow& row, const QString& typed)>;

    static constexpr int firstPage = 100;
    static constexpr int nextPage = 500;

    explicit ReportModel(std::vector<ReportColumn> columns, QObject* parent = nullptr);

    // The rows of a new search: the first page is read at once, an error thrown to the
    // caller (the grid then stays empty). Further pages follow as the grid asks for them.
    void setReader(Reader reader);
    // No rows, nothing more to read.
    void clear();
    // Reads the rows still unread (the export); an error is thrown.
    void fetchAll();

    const std::vector<ReportRow>& rows() const { return rows_; }
    const ReportRow* row(int r) const;
    const std::vector<ReportColumn>& columns() const { return columns_; }

    // In-place editing of one column, off until switched on.
    void setWriter(int column, Writer writer);
    void setEditing(bool on) { editing_ = on; }
    bool editing() const { return editing_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Drops rows from the grid, not from the database: for rows the report no longer holds
    // (deleted by the tab).
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Where errors of reading further pages and of storing go (they cannot be thrown
    // through the grid); reportGrid() shows them in the error box.
    void setErrorHandler(std::function<void(std::exception_ptr)> handler) {
        onError_ = std::move(handler);
    }

private:
    void read(int limit);

    std::vector<ReportColumn> columns_;
    std::vector<ReportRow> rows_;
    Reader reader_;
    bool more_ = false;
    int writerColumn_ = -1;
    Writer writer_;
    bool editing_ = false;
    std::function<void(std::exception_ptr)> onError_;
};

// A read-only report grid showing `model`: titles, row lines, whole rows selected, columns
// resizable. An error reading a further page is shown in the error box.
QTableView* reportGrid(const QString& objectName, ReportModel* model, QWidget* parent);

} // namespace velmora::desktop
