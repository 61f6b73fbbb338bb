// The desk's spreadsheets in the office: the printed bill and the report exports.

#include "spreadsheets.h"

#include "gui.h"
#include "reportgrid.h"
#include "sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QTableView>

namespace velmora::desktop {

namespace {

constexpr double receiptWidthMm = 80;

// The bill's sheet: the first sheet of a workbook in the office.
class OfficeBillSheet : public billing::Sheet {
public:
    explicit OfficeBillSheet(std::shared_ptr<sheet::Workbook> workbook)
        : workbook_(std::move(workbook)) {}

    QString text(const QString& cell) override { return workbook_->text(cell); }
    void input(const QString& topLeft, const QList<QStringList>& rows) override {
        fitted_ = false;
        if (rows.size() == 1 && rows.front().size() == 1)
            workbook_->input(topLeft, rows.front().front());
        else
            workbook_->inputBlock(topLeft, rows);
    }
    void bold(const QString& range) override { workbook_->bold(range); }
    void print() override {
        // The receipt ends after the last line written: the roll is cut there. The paper is
        // measured once for the copies of the same content.
        if (!fitted_) {
            workbook_->fitPaperToContent(receiptWidthMm);
            fitted_ = true;
        }
        workbook_->print();
    }

private:
    std::shared_ptr<sheet::Workbook> workbook_; // closed unsaved with its last owner
    bool fitted_ = false;                       // the paper fits what is written
};

constexpr int lastExportColumn = 25; // B to Z

QVariant exportedValue(const QModelIndex& cell) {
    const QVariant raw = cell.data(rawValueRole);
    return raw.isValid() ? raw : cell.data(Qt::DisplayRole);
}

// Reads what a grid that fetches its rows lazily has not read yet; an error is thrown.
void readAll(QAbstractItemModel& grid) {
    if (auto* report = dynamic_cast<ReportModel*>(&grid)) {
        report->fetchAll();
        return;
    }
    while (grid.canFetchMore(QModelIndex()))
        grid.fetchMore(QModelIndex());
}

} // namespace

void startOffice() {
    sheet::Office& office = sheet::Office::instance();
    sheet::OfficeOptions options = office.options();
    options.pause = pauseDroppingInput;
    office.configure(options);
    office.startInBackground();
}

std::unique_ptr<billing::Sheet> openOfficeBillSheet(const QString& templatePath) {
    return billSheet(sheet::Office::instance().fromTemplate(templatePath));
}

std::unique_ptr<billing::Sheet> billSheet(std::shared_ptr<sheet::Workbook> workbook) {
    return std::make_unique<OfficeBillSheet>(std::move(workbook));
}

QString exportTemplate(const QString& folder, const QString& name) {
    for (const char* extension : {".xls", ".xlsx"}) {
        const QString path = QDir(folder).filePath(name + QLatin1String(extension));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

std::unique_ptr<sheet::Workbook> exportGrid(const QString& title, const QString& templatePath,
                                            QAbstractItemModel& grid) {
    readAll(grid);
    const int columns = std::min(grid.columnCount(), lastExportColumn);
    QList<QVariantList> block;
    QVariantList titles;
    std::vector<bool> titled(std::size_t(columns), false);
    for (int c = 0; c < columns; ++c) {
        const QString text = grid.headerData(c, Qt::Horizontal).toString();
        titled[std::size_t(c)] = !text.isEmpty();
        titles << (text.isEmpty() ? QVariant() : QVariant(text));
    }
    block << titles;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < columns; ++c)
            row << (titled[std::size_t(c)] ? exportedValue(grid.index(r, c)) : QVariant());
        block << row;
    }
    std::unique_ptr<sheet::Workbook> workbook =
        sheet::Office::instance().fromTemplate(templatePath);
    workbook->values(QStringLiteral("A1"), {{title}});
    workbook->values(QStringLiteral("B3"), block);
    return workbook;
}

void excellgo(const QString& title, const QString& templateName, QTableView* grid,
              const QString& folder) {
    const QString path = exportTemplate(folder, templateName);
    if (path.isEmpty() || !grid || !grid->model() || grid->model()->rowCount() == 0)
        return;
    std::unique_ptr<sheet::Workbook> workbook = exportGrid(title, path, *grid->model());
    grid->setCurrentIndex(grid->model()->index(grid->model()->rowCount() - 1, 0));
    workbook->show();
}

} // namespace velmora::desktop
