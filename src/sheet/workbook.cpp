/*
 * Carries out the workbook operations by passing the office thread closures that make the UNO
 * calls. Most methods check that the workbook is still open, turn the Qt values into plain data on
 * the calling thread, then wait in call() for a lambda that holds the document by shared pointer,
 * so it outlives a caller that gave up waiting. Cell names resolve against the document's first
 * sheet. When a workbook is closed in the office, the job takes document_ over and drops it on the
 * office thread too.
 */
#include "document.h"
#include "numbers.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <QDate>
#include <QDateTime>
#include <QDebug>

#include <array>
#include <charconv>

namespace velmora::sheet {

using Document = Workbook::Document;

// Makes a UNO call, so it belongs inside a job on the office thread, like the other helpers here
// that take a Document.
Reference<css::table::XCellRange> range(const Document& doc, const QString& name) {
    return doc.firstSheet->getCellRangeByName(toOUString(name));
}

// Position (0, 0) counts from the range's own corner, so "C11:J13" gives C11.
Reference<css::table::XCell> cell(const Document& doc, const QString& name) {
    return range(doc, name)->getCellByPosition(0, 0);
}

// The document's day zero, which date numbers count from.
QDate nullDate(const Document& doc) {
    // Read from the document instead of assumed, because spreadsheets differ in it: 30.12.1899 is
    // usual, but 01.01.1904 also occurs.
    Reference<css::beans::XPropertySet> props(doc.component, UNO_QUERY_THROW);
    css::util::Date d;
    props->getPropertyValue(::rtl::OUString("NullDate")) >>= d;
    return QDate(d.Year, d.Month, d.Day);
}

namespace {

// The block of `rows` × `columns` cells whose top left cell is `topLeft`.
Reference<css::table::XCellRange> block(const Document& doc, const QString& topLeft, int rows,
                                        int columns) {
    // Addresses count from 0 and include both ends, hence the - 1: 2 rows × 3 columns at C11 start
    // at column 2, row 10 and end at column 4, row 11. Both sizes must be at least 1, which the
    // callers ensure by returning early on empty input.
    Reference<css::sheet::XCellRangeAddressable> start(range(doc, topLeft), UNO_QUERY_THROW);
    const auto a = start->getRangeAddress();
    return doc.firstSheet->getCellRangeByPosition(
        a.StartColumn, a.StartRow, a.StartColumn + columns - 1, a.StartRow + rows - 1);
}

// Rows may differ in length while the office takes rectangles, so the longest row sets the width.
// The result is 0 without rows or with empty rows only, which the callers take as nothing to
// write.
int widest(const auto& rows) {
    qsizetype columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    return int(columns);
}

// A number as the office's API reads it: shortest round-trip form with a full stop.
::rtl::OUString apiNumber(double value) {
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale, so 12.5 stays "12.5" on a system that writes a decimal
    // comma. The shortest form of a double has at most 24 characters and fits the buffer.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return ::rtl::OUString(buffer.data(), sal_Int32(end - buffer.data()),
                           RTL_TEXTENCODING_ASCII_US);
}

enum class Typed { Formula, Number, Text };

// A lone "=" is too short for a formula and goes on to the number check. `number` is left
// untouched for a formula and has a meaning only when the result is Typed::Number.
Typed classify(const QString& text, double* number) {
    if (text.size() > 1 && text.startsWith(u'='))
        return Typed::Formula;
    bool ok = false;
    *number = numbers::parseTyped(text, &ok);
    return ok ? Typed::Number : Typed::Text;
}

// The locale of what the program writes into cells: Georgian, Georgia.
css::lang::Locale georgian() {
    return css::lang::Locale(::rtl::OUString("ka"), ::rtl::OUString("GE"), ::rtl::OUString());
}

// The key of a number format of the Georgian locale, added to the document when it has none.
sal_Int32 georgianFormat(const Document& doc, const char* code) {
    Reference<css::util::XNumberFormatsSupplier> supplier(doc.component, UNO_QUERY_THROW);
    Reference<css::util::XNumberFormats> formats(supplier->getNumberFormats(), UNO_QUERY_THROW);
    const auto text = ::rtl::OUString::createFromAscii(code);
    // queryKey() answers -1 when the document has no such format for this locale, hence the test
    // for a negative key.
    const sal_Int32 key = formats->queryKey(text, georgian(), false);
    return key >= 0 ? key : formats->addNew(text, georgian());
}

} // namespace

Workbook::Workbook(std::shared_ptr<Session> session, std::shared_ptr<Document> document)
    : session_(std::move(session)), document_(std::move(document)) {}

// closed_ is tested first, so a workbook that was closed says so even when its office has died
// since. An office that dies after this check makes the job itself fail instead.
void Workbook::checkOpen() const {
    if (closed_ || !document_)
        throw Error(message::workbookClosed);
    if (session_->broken())
        throw Error(message::workbookLost);
}

Workbook::~Workbook() {
    if (closed_ || shown_ || !document_)
        return;
    // Closed on the office thread without waiting: a destructor never holds up the desk.
    auto job = std::make_shared<Job>();
    // The job takes document_ over, as its UNO references are to be released on the office thread.
    // The plain UNO_QUERY gives an empty reference instead of throwing when the document cannot be
    // closed this way.
    job->work = [doc = std::move(document_)]() mutable {
        Reference<css::util::XCloseable> closeable(doc->component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        // Dropped here and not with the lambda: the Job may be destroyed later by whichever thread
        // holds it last, which can be the caller's.
        doc.reset();
    };
    // The queue keeps order, so the close runs after the jobs that this workbook queued earlier.
    session_->post(job);
}

QString Workbook::text(const QString& name) {
    checkOpen();
    return call(session_, message::failed, [doc = document_, name] {
        Reference<css::text::XTextRange> text(cell(*doc, name), UNO_QUERY_THROW);
        return toQString(text->getString());
    });
}

void Workbook::input(const QString& name, const QString& text) {
    checkOpen();
    double number = 0;
    // Decided on the calling thread, which leaves only the write itself to the office thread.
    const Typed kind = classify(text, &number);
    call(session_, message::failed, [doc = document_, name, text, kind, number] {
        auto c = cell(*doc, name);
        switch (kind) {
        case Typed::Formula:
            c->setFormula(toOUString(apiFormula(text)));
            break;
        case Typed::Number:
            c->setValue(number);
            break;
        case Typed::Text:
            // setString() stores the text literally, while setFormula() would interpret it as
            // input.
            Reference<css::text::XTextRange>(c, UNO_QUERY_THROW)->setString(toOUString(text));
            break;
        }
    });
}

void Workbook::inputBlock(const QString& topLeft, const QList<QStringList>& rows) {
    checkOpen();
    const int columns = widest(rows);
    if (rows.isEmpty() || columns == 0)
        return;
    // The office reads each text as English input: formulas with ";", numbers with ".",
    // and a leading "'" marks text that is taken as it is.
    Sequence<Sequence<::rtl::OUString>> data(rows.size());
    auto* out = data.getArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // setFormulaArray() needs data of exactly the range's size, so short rows are widened with
        // empty strings: {"Tea", "2"} and {"Milk"} make a 2 × 2 block whose last cell is written
        // empty.
        out[r].realloc(columns);
        auto* line = out[r].getArray();
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            double number = 0;
            switch (classify(text, &number)) {
            case Typed::Formula:
                line[c] = toOUString(apiFormula(text));
                break;
            case Typed::Number:
                line[c] = apiNumber(number);
                break;
            case Typed::Text:
                // Tea goes out as 'Tea. Empty text gets no mark and stays the empty string that
                // realloc() left there.
                if (!text.isEmpty())
                    line[c] = toOUString(QLatin1Char('\'') + text);
                break;
            }
        }
    }
    const int height = int(rows.size());
    call(session_, message::failed, [doc = document_, topLeft, height, columns, data] {
        Reference<css::sheet::XCellRangeFormula> target(block(*doc, topLeft, height, columns),
                                                        UNO_QUERY_THROW);
        target->setFormulaArray(data);
    });
}

void Workbook::values(const QString& topLeft, const QList<QVariantList>& rows) {
    checkOpen();
    const int columns = widest(rows);
    if (rows.isEmpty() || columns == 0)
        return;
    // Dates go as day numbers; the runs of date cells in each column get a date format.
    struct DateRun {
        // A vertical stretch of date cells, positions counted from the block's top left cell,
        // lastRow included. Dates with and without a time never share a run because their formats
        // differ.
        int column, firstRow, lastRow;
        bool withTime;
    };
    std::vector<DateRun> runs;
    // Shared because the job still writes the day numbers into it; a lambda that is not mutable
    // could not change a copy of its own.
    auto cells = std::make_shared<Sequence<Sequence<Any>>>(rows.size());
    // Dates are set aside with their position because their numbers depend on the document's day
    // zero, which can only be asked for on the office thread.
    struct DateCell {
        qsizetype row, column;
        QDateTime when;
    };
    std::vector<DateCell> dates;
    auto* out = cells->getArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out[r].realloc(columns);
        auto* line = out[r].getArray();
        for (qsizetype c = 0; c < columns; ++c) {
            const QVariant v = c < rows[r].size() ? rows[r][c] : QVariant();
            // The default for padding, null values and dates alike; a date's day number replaces
            // it inside the job.
            line[c] <<= ::rtl::OUString(); // empty
            if (v.isNull() || !v.isValid())
                continue;
            switch (v.typeId()) {
            case QMetaType::QDate:
            case QMetaType::QDateTime: {
                const bool withTime = v.typeId() == QMetaType::QDateTime;
                const QDateTime when =
                    withTime ? v.toDateTime() : QDateTime(v.toDate(), QTime(0, 0));
                dates.push_back({r, c, when});
                // Grows the last run when this cell lies directly below it. Two date columns
                // interrupt each other's runs, which the merge after the loop repairs.
                if (!runs.empty() && runs.back().column == c && runs.back().lastRow == r - 1 &&
                    runs.back().withTime == withTime)
                    runs.back().lastRow = int(r);
                else
                    runs.push_back({int(c), int(r), int(r), withTime});
                break;
            }
            case QMetaType::QString:
            case QMetaType::QByteArray:
            case QMetaType::QChar: {
                const QString text = v.toString();
                line[c] <<= toOUString(text);
                break;
            }
            // Whatever converts to a double goes as a number, so true becomes 1; other types fall
            // back on their text.
            default: {
                bool ok = false;
                const double number = v.toDouble(&ok);
                if (ok)
                    line[c] <<= number;
                else
                    line[c] <<= toOUString(v.toString());
            }
            }
        }
    }
    // Runs were gathered row by row; merge them per column.
    std::sort(runs.begin(), runs.end(), [](const DateRun& a, const DateRun& b) {
        return std::tie(a.column, a.firstRow) < std::tie(b.column, b.firstRow);
    });
    // Dates in columns 0 and 3 of rows 0 to 2 arrive as six runs of one row each. Sorted by column
    // and then row, they join into two runs of three rows, so the office gets two format calls
    // instead of six.
    std::vector<DateRun> merged;
    for (const DateRun& run : runs) {
        if (!merged.empty() && merged.back().column == run.column &&
            merged.back().lastRow + 1 == run.firstRow && merged.back().withTime == run.withTime)
            merged.back().lastRow = run.lastRow;
        else
            merged.push_back(run);
    }
    const int height = int(rows.size());
    call(session_, message::failed,
         [doc = document_, topLeft, height, columns, cells, dates, merged] {
             if (!dates.empty()) {
                 const QDate zero = nullDate(*doc);
                 auto* out = cells->getArray();
                 for (const DateCell& d : dates) {
                     // Whole days plus the time as a fraction of the 86400000 ms in a day: with
                     // day zero 30.12.1899, 02.01.1900 06:00 becomes 3 + 0.25 = 3.25.
                     const double days = double(zero.daysTo(d.when.date())) +
                                         d.when.time().msecsSinceStartOfDay() / 86400000.0;
                     out[d.row].getArray()[d.column] <<= days;
                 }
             }
             auto target = block(*doc, topLeft, height, columns);
             Reference<css::sheet::XCellRangeData>(target, UNO_QUERY_THROW)->setDataArray(*cells);
             // Georgian text, not checked against another language's dictionary.
             Reference<css::beans::XPropertySet>(target, UNO_QUERY_THROW)
                 ->setPropertyValue(::rtl::OUString("CharLocale"), Any(georgian()));
             // Dates as the desk's grids show them.
             for (const DateRun& run : merged) {
                 // A reference into the document, so a key found once serves later calls on the
                 // same workbook; a negative value means it was not looked up yet.
                 sal_Int32& key = run.withTime ? doc->dateTimeFormat : doc->dateFormat;
                 if (key < 0)
                     key = georgianFormat(*doc, run.withTime ? "DD.MM.YYYY HH:MM" : "DD.MM.YYYY");
                 // Positions here count from the block's corner and not the sheet's, so the run's
                 // numbers fit without adding the place of topLeft.
                 Reference<css::beans::XPropertySet> cells(
                     target->getCellRangeByPosition(run.column, run.firstRow, run.column,
                                                    run.lastRow),
                     UNO_QUERY_THROW);
                 cells->setPropertyValue(::rtl::OUString("NumberFormat"), Any(key));
             }
         });
}

void Workbook::bold(const QString& name) {
    checkOpen();
    call(session_, message::failed, [doc = document_, name] {
        Reference<css::beans::XPropertySet> props(range(*doc, name), UNO_QUERY_THROW);
        const Any weight(float(css::awt::FontWeight::BOLD));
        // Western, Asian and complex scripts each have their own weight.
        props->setPropertyValue(::rtl::OUString("CharWeight"), weight);
        props->setPropertyValue(::rtl::OUString("CharWeightAsian"), weight);
        props->setPropertyValue(::rtl::OUString("CharWeightComplex"), weight);
    });
}

void Workbook::close() {
    if (closed_)
        return;
    // Set before the office is asked, so a close that throws is not tried again by the destructor
    // or a second close().
    closed_ = true;
    // A shown workbook stays open for the user, and a broken session has no office left to ask.
    if (shown_ || session_->broken())
        return;
    // Unlike the destructor this waits, so a failed close reaches the caller as an Error.
    call(session_, message::failed, [doc = std::move(document_)]() mutable {
        Reference<css::util::XCloseable> closeable(doc->component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        doc.reset();
    });
}

void Workbook::show() {
    checkOpen();
    const bool headless = session_->headless();
    if (headless)
        qWarning().noquote() << "no display: the workbook stays open in the background";
    call(session_, message::failed, [doc = document_, headless] {
        if (headless)
            return;
        Reference<css::frame::XModel> model(doc->component, UNO_QUERY_THROW);
        auto frame = model->getCurrentController()->getFrame();
        auto window = frame->getContainerWindow();
        window->setVisible(true);
        // Raising the window is optional: without XTopWindow it is still made visible, just not
        // brought to the front.
        Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
        if (top.is())
            top->toFront();
    });
    // Set only once the call has succeeded; if it throws, the destructor still closes the hidden
    // document.
    shown_ = true;
}

QString Workbook::lastPdf() const {
    return lastPdf_;
}

} // namespace velmora::sheet
