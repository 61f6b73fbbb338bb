/*
 * Feeds report grids from a reader callback, page by page, and turns raw cell values into display
 * text. `setReader()` empties the model and reads the first page; the view then asks
 * `canFetchMore()` and `fetchMore()` as it scrolls, while `fetchAll()` reads the rest in one go.
 * All of these go through `read()`, which continues after the key of the last row held and keeps
 * `more_` up to date. An edit in the one writable column goes through the writer callback before
 * the row changes. Errors from scrolling and editing reach the handler that `reportGrid()`
 * installs, while `setReader()` and `fetchAll()` throw to their caller.
 */
#include "reportgrid.h"

#include "db/error.h"
#include "gui.h"
#include "numbers.h"
#include "spreadsheets.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

namespace velmora::desktop {

QString amountText(double value) {
    return numbers::general(numbers::cur(value));
}

QString shownText(const QVariant& value, ColumnKind kind) {
    // Without this test a null number would be shown as 0 instead of an empty cell.
    if (value.isNull() || !value.isValid())
        return QString();
    switch (kind) {
    case ColumnKind::Text:
        return value.toString();
    case ColumnKind::Integer:
        return QString::number(value.toLongLong());
    case ColumnKind::Amount:
        return amountText(value.toDouble());
    case ColumnKind::Number:
        return numbers::general(value.toDouble());
    case ColumnKind::Date:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case ColumnKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    case ColumnKind::Picture:
        return QString();
    }
    return QString();
}

ReportModel::ReportModel(std::vector<ReportColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void ReportModel::setReader(Reader reader) {
    beginResetModel();
    rows_.clear();
    reader_ = std::move(reader);
    // An empty reader leaves `more_` false, which is how `clear()` ends with no rows and nothing
    // to fetch.
    more_ = bool(reader_);
    endResetModel();
    // The first read comes after the reset has ended because `read()` announces its own row
    // insertion, which must not be nested in a reset.
    if (more_)
        read(firstPage);
}

void ReportModel::clear() {
    setReader(Reader());
}

void ReportModel::read(int limit) {
    // Paging goes by key, not by row count: if the last row held has key 740, the next page starts
    // after 740. The reader must therefore return rows in a steady key order, or rows would be
    // skipped or repeated.
    const int after = rows_.empty() ? 0 : rows_.back().key;
    std::vector<ReportRow> page;
    try {
        page = reader_(after, limit);
    } catch (...) {
        // A failed read ends the paging, so the view does not repeat the same failing read at each
        // scroll.
        more_ = false;
        throw;
    }
    // A full page means there may be more. If exactly 100 rows exist, the first page leaves
    // `more_` true and the next read, coming back empty, clears it.
    more_ = int(page.size()) == limit;
    if (page.empty())
        return;
    // The last index is inclusive: 100 rows held and 37 new ones give 100 to 136. An empty page
    // has returned above, as it has no valid range.
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + page.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
    endInsertRows();
}

void ReportModel::fetchAll() {
    // Reads up to 10000 rows at a time to keep the number of reads low; a short page or an
    // exception ends the loop.
    while (more_)
        read(nextPage * 20);
}

const ReportRow* ReportModel::row(int r) const {
    // The pointer refers into `rows_`, so it must not be kept across a read, a removal or a new
    // reader.
    return r >= 0 && r < int(rows_.size()) ? &rows_[std::size_t(r)] : nullptr;
}

void ReportModel::setWriter(int column, Writer writer) {
    writerColumn_ = column;
    writer_ = std::move(writer);
}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    const ReportRow* r = row(index.row());
    if (!r || index.column() < 0 || index.column() >= int(columns_.size()))
        return {};
    // `value()` gives an invalid variant when the row has fewer values than there are columns, and
    // the cell is then blank.
    const QVariant value = r->values.value(index.column());
    const ColumnKind kind = columns_[std::size_t(index.column())].kind;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return shownText(value, kind);
    case rawValueRole:
        return kind == ColumnKind::Picture ? QVariant() : value;
    case Qt::TextAlignmentRole:
        return kind == ColumnKind::Text ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                        : int(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(columns_.size()))
        return {};
    return columns_[std::size_t(section)].title;
}

Qt::ItemFlags ReportModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A cell is editable only with editing switched on, in the writer's column and with a writer
    // set.
    if (editing_ && index.column() == writerColumn_ && writer_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ReportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != writerColumn_ || !writer_ || !row(index.row()))
        return false;
    ReportRow& r = rows_[std::size_t(index.row())];
    try {
        // The writer runs before the row is touched, so if it throws, the old value is still in
        // place. The cell takes the value the writer returns, which may differ from the typed
        // text.
        const QVariant stored = writer_(r, value.toString());
        if (r.values.size() <= writerColumn_)
            r.values.resize(writerColumn_ + 1);
        r.values[writerColumn_] = stored;
    } catch (const Error&) {
        if (onError_)
            onError_(std::current_exception());
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

bool ReportModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(rows_.size()))
        return false;
    // The range is inclusive here too: row 5 with count 2 announces 5 to 6, while the erase below
    // stops before 7.
    beginRemoveRows(parent, row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
    return true;
}

bool ReportModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more_;
}

void ReportModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !more_)
        return;
    try {
        // By the time an error is caught here, `read()` has cleared `more_`, so it is reported
        // once and paging stays off until the next `setReader()`.
        read(nextPage);
    } catch (const Error&) {
        if (onError_)
            onError_(std::current_exception());
    }
}

QTableView* reportGrid(const QString& objectName, ReportModel* model, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(objectName);
    grid->setModel(model);
    // No user action opens an editor by itself, even where `flags()` reports a cell as editable.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(false);
    grid->setWordWrap(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    // An error met while scrolling is shown once the grid has finished painting.
    model->setErrorHandler([grid](std::exception_ptr error) {
        // The exception pointer keeps the error alive after the catch block has ended. With `grid`
        // as the timer's context, the call is dropped if the grid is destroyed first.
        QTimer::singleShot(
            0, grid, [grid, error] { guarded(grid, [error] { std::rethrow_exception(error); }); });
    });
    return grid;
}

} // namespace velmora::desktop
