// The desk's spreadsheet work as the cashier and the back office meet it: the printed bill of
// 20 lines on the installation's template (cold, with the office's start, then warm), from the
// click to the two copies, beside an instant fiscal answer; and the export of a report grid of
// 10 000 rows × 9 columns. Copies go to PDF files.
#include "billing.h"
#include "numbers.h"
#include "sheet.h"
#include "spreadsheets.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmora;

namespace {

// Flushes after each figure, so results already taken are visible while a slower step is still
// running, or if a later one throws. The cast to long long matches %lld whatever type qint64
// stands for on the platform.
void report(const char* what, qint64 ms) {
    std::printf("%-44s %8lld ms\n", what, static_cast<long long>(ms));
    std::fflush(stdout);
}

// Builds one order: each line carries the same usernum, while raodenoba cycles 1, 2, 3 and gfasi
// rises by 1 from 12.5. For i = 4 that gives id 5, raodenoba 2 and gfasi 16.5.
std::vector<orders::OrderLine> lines(int count) {
    std::vector<orders::OrderLine> out;
    for (int i = 0; i < count; ++i) {
        orders::OrderLine l;
        l.id = i + 1;
        l.kerdziN = i + 1;
        l.kerdziDas = QStringLiteral("ჩაქაფული %1").arg(i);
        l.raodenoba = i % 3 + 1;
        l.gfasi = 12.5 + i;
        l.usernum = 42;
        out.push_back(l);
    }
    return out;
}

// The clock starts before the order is built, so the figure covers making the lines, computing the
// bill, opening the sheet and printing it. The fiscal callback answers at once, which keeps any
// waiting for a fiscal answer out of the result.
qint64 bill(const QString& templatePath) {
    QElapsedTimer clock;
    clock.start();
    const std::vector<orders::OrderLine> order = lines(20);
    const billing::Bill b = billing::makeBill(order, 10, true);
    billing::printBill(
        *desktop::openOfficeBillSheet(templatePath), b, QStringLiteral("ნიკა"), 10, true,
        [](double) {
            return fiscal::Result{true, QStringLiteral("00")};
        },
        numbers::decimalPoint());
    return clock.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Removed with its contents when main returns, so the PDF copies outlive the run only if a
    // folder is given as the first argument.
    QTemporaryDir dir;
    sheet::OfficeOptions options;
    options.pdfFolder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("pdf"));
    options.callTimeout = std::chrono::minutes(5);
    // Must come before the first bill, which already works with these options.
    sheet::Office::instance().configure(options);
    const QDir bin(QCoreApplication::applicationDirPath());
    try {
        // Has to stay the first bill of the process: the office start falls into this one, and the
        // five bills below then find it running.
        report("bill of 20 lines, cold (office start)", bill(bin.filePath(billing::templateName)));
        qint64 warm = 0;
        for (int i = 0; i < 5; ++i)
            warm += bill(bin.filePath(billing::templateName));
        // Whole-number division: a sum of 1234 ms over five bills prints as 246.
        report("bill of 20 lines, warm", warm / 5);

        QTableWidget grid(10000, 9);
        QStringList titles;
        for (int c = 0; c < 9; ++c)
            titles << QStringLiteral("სვეტი %1").arg(c + 1);
        grid.setHorizontalHeaderLabels(titles);
        const QDate day(2026, 12, 1);
        for (int r = 0; r < grid.rowCount(); ++r) {
            // Mixes integers, text, dates, doubles and an empty last cell, so the export meets
            // each kind. Row r = 8 holds 9, the date eight days after the first, and 2.5 × (8 % 7)
            // = 2.5.
            const QVariantList row{r + 1,
                                   QStringLiteral("ხაჭაპური %1").arg(r),
                                   day.addDays(r % 30),
                                   2.5 * (r % 7),
                                   12.35,
                                   0.1 * r,
                                   QStringLiteral("მიმტანი"),
                                   r % 3,
                                   QVariant()};
            for (int c = 0; c < 9; ++c) {
                auto* item = new QTableWidgetItem(row[c].toString());
                // The item's own text is only a string; the typed value travels beside it under
                // this role, so the model given to the export still has numbers and dates.
                item->setData(desktop::rawValueRole, row[c]);
                grid.setItem(r, c, item);
            }
        }
        // Started only now, so filling the 90 000 cells is not counted as export time.
        QElapsedTimer clock;
        clock.start();
        desktop::exportGrid(QStringLiteral("რეალიზაცია"), bin.filePath("R_realizacia.xls"),
                            *grid.model());
        report("export of 10000 x 9", clock.elapsed());
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
