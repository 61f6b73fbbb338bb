// The spreadsheet layer against a warm office: a 10 000 × 9 report block written as raw values
// and as typed input, and a bill of 20 lines filled cell by cell and printed twice to PDF.
#include "sheet.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace velmora;

namespace {

// A flat OpenDocument sheet with a single text cell in A1, so the blocks written from A2 start
// just below it. Being plain XML, it can live in the source and needs no packing.
const char templateText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="ანგარიში">
   <table:table-row><table:table-cell office:value-type="string"><text:p>რესტორანი</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

void report(const char* what, qint64 ms) {
    std::printf("%-44s %8lld ms\n", what, static_cast<long long>(ms));
    // Flushing after each result makes it appear at once, even when stdout is a pipe and the next
    // case runs for minutes.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The folder is removed when dir goes out of scope at the end of main. The PDFs outlast the
    // run only when argv[1] names a folder elsewhere.
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("bill.fods"));
    {
        // The inner block destroys f, which flushes and closes the template before the office
        // opens it.
        QFile f(templatePath);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(templateText);
    }
    sheet::OfficeOptions options;
    options.pdfFolder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("pdf"));
    options.callTimeout = std::chrono::minutes(5);
    sheet::Office& office = sheet::Office::instance();
    office.configure(options);

    try {
        QElapsedTimer clock;
        clock.start();
        // The first workbook is timed apart, so that starting the office does not weigh on the
        // warm figures below.
        office.fromTemplate(templatePath)->close();
        report("office start + first workbook", clock.elapsed());

        clock.restart();
        for (int i = 0; i < 5; ++i)
            office.fromTemplate(templatePath)->close();
        // Integer division gives whole milliseconds: five rounds in 1234 ms print as 246.
        report("warm: workbook from template + close", clock.elapsed() / 5);

        const int rows = 10000;
        QList<QVariantList> values;
        QList<QStringList> typed;
        const QDate day(2026, 12, 1);
        for (int r = 0; r < rows; ++r) {
            // Nine cells of mixed types, the last one empty. Row r = 31 holds 32, its text,
            // 2026-12-02, 7.5, 12.35, 3.1, the waiter, 1 and nothing.
            values.append({r + 1, QStringLiteral("ხაჭაპური %1").arg(r), day.addDays(r % 30),
                           2.5 * (r % 7), 12.35, 0.1 * r, QStringLiteral("მიმტანი"), r % 3,
                           QVariant()});
            QStringList line;
            // The same cells as text: dates in ISO form, doubles with a decimal point whatever the
            // locale, and the empty value as an empty string.
            for (const QVariant& v : values.back())
                line.append(v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                           : v.toString());
            typed.append(line);
        }
        auto book = office.fromTemplate(templatePath);
        // The clock restarts once the workbook exists, so only writing the block counts. The
        // inputBlock case does the same, which keeps the two times comparable.
        clock.restart();
        book->values(QStringLiteral("A2"), values);
        const qint64 valuesMs = clock.elapsed();
        report("10000 x 9 via values()", valuesMs);
        book.reset();

        book = office.fromTemplate(templatePath);
        clock.restart();
        book->inputBlock(QStringLiteral("A2"), typed);
        const qint64 inputMs = clock.elapsed();
        report("10000 x 9 via inputBlock()", inputMs);
        book.reset();
        // The divisor is at least 1, so a block written in under a millisecond cannot cause a
        // division by zero.
        std::printf("%-44s %8.2f\n", "inputBlock / values",
                    double(inputMs) / std::max<qint64>(valuesMs, 1));

        // Here the clock starts before the workbook is made, because this case measures the whole
        // bill.
        clock.restart();
        book = office.fromTemplate(templatePath);
        for (int line = 0; line < 20; ++line) {
            const QString row = QString::number(11 + line);
            book->input(QStringLiteral("C") + row, QStringLiteral("ჩაქაფული %1").arg(line));
            book->input(QStringLiteral("G") + row, QString::number(line % 3 + 1));
            // The price is formatted in the default locale, as a user would type it, so its
            // decimal separator may be a comma.
            book->input(QStringLiteral("H") + row, QLocale().toString(12.5 + line));
            // arg() replaces both %1 marks with the same row: row 11 gives =G11*H11.
            book->input(QStringLiteral("J") + row, QStringLiteral("=G%1*H%1").arg(row));
        }
        book->input(QStringLiteral("J32"), QStringLiteral("=SUM(J11,J30)"));
        book->bold(QStringLiteral("C32:J32"));
        const qint64 fillMs = clock.elapsed();
        report("bill: template + 81 inputs + bold", fillMs);
        clock.restart();
        book->print();
        book->print();
        report("bill: two PDF prints", clock.elapsed());
        std::printf("PDF files in %s\n", qPrintable(options.pdfFolder));
    } catch (const sheet::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
