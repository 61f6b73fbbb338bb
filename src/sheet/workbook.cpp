#include "document.h"
#include "numbers.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <charconv>

namespace velmora::sheet {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using Document = Workbook::Document;

namespace {

Reference<css::table::XCellRange> range(const Document& doc, const QString& name) {
    return doc.firstSheet->getCellRangeByName(toOUString(name));
}

Reference<css::table::XCell> cell(const Document& doc, const QString& name) {
    return range(doc, name)->getCellByPosition(0, 0);
}

// The block of `rows` × `columns` cells whose top left cell is `topLeft`.
Reference<css::table::XCellRange> block(const Document& doc, const QString& topLeft, int rows,
                                        int columns) {
    Reference<css::sheet::XCellRangeAddressable> start(range(doc, topLeft), UNO_QUERY_THROW);
    const auto a = start->getRangeAddress();
    return doc.firstSheet->getCellRangeByPosition(
        a.StartColumn, a.StartRow, a.StartColumn + columns - 1, a.StartRow + rows - 1);
}

int widest(const auto& rows) {
    qsizetype columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    return int(columns);
}

// A number as the office's API reads it: shortest round-trip form with a full stop.
::rtl::OUString apiNumber(double value) {
    std::array<char, 64> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return ::rtl::OUString(buffer.data(), sal_Int32(end - buffer.data()),
                           RTL_TEXTENCODING_ASCII_US);
}

enum class Typed { Formula, Number, Text };

Typed classify(const QString& text, double* number) {
    if (text.size() > 1 && text.startsWith(u'='))
        return Typed::Formula;
    bool ok = false;
    *number = numbers::parseTyped(text, &ok);
    return ok ? Typed::Number : Typed::Text;
}

// The document's day zero, which date numbers count from.
QDate nullDate(const Document& doc) {
    Reference<css::beans::XPropertySet> props(doc.component, UNO_QUERY_THROW);
    css::util::Date d;
    props->getPropertyValue(::rtl::OUString("NullDate")) >>= d;
    return QDate(d.Year, d.Month, d.Day);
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
    const sal_Int32 key = formats->queryKey(text, georgian(), false);
    return key >= 0 ? key : formats->addNew(text, georgian());
}

} // namespace

Workbook::Workbook(std::shared_ptr<Session> session, std::shared_ptr<Document> document)
    : session_(std::move(session)), document_(std::move(document)) {}

Workbook::~Workbook() {
    if (closed_ || shown_ || !document_)
        return;
    // Closed on the office thread without waiting: a destructor never holds up the desk.
    auto job = std::make_shared<Job>();
    job->work = [doc = std::move(document_)]() mutable {
        Reference<css::util::XCloseable> closeable(doc->component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        doc.reset();
    };
    session_->post(job);
}

// Every operation runs on the office thread through this: the workbook must still be open
// and its office still the one that made it.
#define VELMORA_CHECK_OPEN()                                                                       \
    do {                                                                                           \
        if (closed_ || !document_)                                                                 \
            throw Error(message::workbookClosed);                                                  \
        if (session_->broken())                                                                    \
            throw Error(message::workbookLost);                                                    \
    } while (false)

QString Workbook::text(const QString& name) {
    VELMORA_CHECK_OPEN();
    return call(session_, message::failed, [doc = document_, name] {
        Reference<css::text::XTextRange> text(cell(*doc, name), UNO_QUERY_THROW);
        return toQString(text->getString());
    });
}

void Workbook::input(const QString& name, const QString& text) {
    VELMORA_CHECK_OPEN();
    double number = 0;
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
            Reference<css::text::XTextRange>(c, UNO_QUERY_THROW)->setString(toOUString(text));
            break;
        }
    });
}

void Workbook::inputBlock(const QString& topLeft, const QList<QStringList>& rows) {
    VELMORA_CHECK_OPEN();
    const int columns = widest(rows);
    if (rows.isEmpty() || columns == 0)
        return;
    // The office reads each text as English input: formulas with ";", numbers with ".",
    // and a leading "'" marks text that is taken as it is.
    Sequence<Sequence<::rtl::OUString>> data(rows.size());
    auto* out = data.getArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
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
    VELMORA_CHECK_OPEN();
    const int columns = widest(rows);
    if (rows.isEmpty() || columns == 0)
        return;
    // Dates go as day numbers; the runs of date cells in each column get a date format.
    struct DateRun {
        int column, firstRow, lastRow;
        bool withTime;
    };
    std::vector<DateRun> runs;
    auto cells = std::make_shared<Sequence<Sequence<Any>>>(rows.size());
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
                 sal_Int32& key = run.withTime ? doc->dateTimeFormat : doc->dateFormat;
                 if (key < 0)
                     key = georgianFormat(*doc, run.withTime ? "DD.MM.YYYY HH:MM" : "DD.MM.YYYY");
                 Reference<css::beans::XPropertySet> cells(
                     target->getCellRangeByPosition(run.column, run.firstRow, run.column,
                                                    run.lastRow),
                     UNO_QUERY_THROW);
                 cells->setPropertyValue(::rtl::OUString("NumberFormat"), Any(key));
             }
         });
}

void Workbook::bold(const QString& name) {
    VELMORA_CHECK_OPEN();
    call(session_, message::failed, [doc = document_, name] {
        Reference<css::beans::XPropertySet> props(range(*doc, name), UNO_QUERY_THROW);
        const Any weight(float(css::awt::FontWeight::BOLD));
        // Western, Asian and complex scripts each have their own weight.
        props->setPropertyValue(::rtl::OUString("CharWeight"), weight);
        props->setPropertyValue(::rtl::OUString("CharWeightAsian"), weight);
        props->setPropertyValue(::rtl::OUString("CharWeightComplex"), weight);
    });
}

void Workbook::fitPaperToContent(double widthMm) {
    VELMORA_CHECK_OPEN();
    call(session_, message::failed, [doc = document_, widthMm] {
        // The printed columns: the first print range, else the whole sheet.
        Reference<css::sheet::XPrintAreas> printAreas(doc->firstSheet, UNO_QUERY_THROW);
        const Sequence<css::table::CellRangeAddress> ranges = printAreas->getPrintAreas();
        css::table::CellRangeAddress area;
        if (ranges.hasElements()) {
            area = ranges[0];
        } else {
            Reference<css::sheet::XCellRangeAddressable> whole(doc->firstSheet, UNO_QUERY_THROW);
            area = whole->getRangeAddress();
        }
        // The last row with content in those columns ends the page.
        Reference<css::sheet::XCellRangesQuery> query(
            doc->firstSheet->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn,
                                                    area.EndRow),
            UNO_QUERY_THROW);
        using namespace css::sheet::CellFlags;
        const Reference<css::sheet::XSheetCellRanges> filled =
            query->queryContentCells(sal_Int16(VALUE | DATETIME | STRING | FORMULA));
        sal_Int32 last = area.StartRow;
        for (const css::table::CellRangeAddress& r : filled->getRangeAddresses())
            last = std::max(last, r.EndRow);
        area.EndRow = last;
        printAreas->setPrintAreas(Sequence<css::table::CellRangeAddress>(&area, 1));

        // Hundredths of a millimetre: the visible rows as the office laid them out (wrapped
        // text makes its row taller), the margins, a header and footer when shown.
        Reference<css::table::XColumnRowRange> printed(
            doc->firstSheet->getCellRangeByPosition(area.StartColumn, area.StartRow,
                                                    area.StartColumn, last),
            UNO_QUERY_THROW);
        const Reference<css::table::XTableRows> rows = printed->getRows();
        sal_Int32 height = 0;
        for (sal_Int32 i = 0; i < rows->getCount(); ++i) {
            Reference<css::beans::XPropertySet> row(rows->getByIndex(i), UNO_QUERY_THROW);
            bool visible = true;
            row->getPropertyValue(::rtl::OUString("IsVisible")) >>= visible;
            sal_Int32 rowHeight = 0;
            row->getPropertyValue(::rtl::OUString("Height")) >>= rowHeight;
            if (visible)
                height += rowHeight;
        }
        Reference<css::beans::XPropertySet> sheetProps(doc->firstSheet, UNO_QUERY_THROW);
        ::rtl::OUString styleName;
        sheetProps->getPropertyValue(::rtl::OUString("PageStyle")) >>= styleName;
        Reference<css::style::XStyleFamiliesSupplier> families(doc->component, UNO_QUERY_THROW);
        Reference<css::container::XNameAccess> pageStyles(
            families->getStyleFamilies()->getByName(::rtl::OUString("PageStyles")),
            UNO_QUERY_THROW);
        Reference<css::beans::XPropertySet> style(pageStyles->getByName(styleName),
                                                  UNO_QUERY_THROW);
        const auto length = [&](const char* name) {
            sal_Int32 value = 0;
            style->getPropertyValue(::rtl::OUString::createFromAscii(name)) >>= value;
            return value;
        };
        const auto shown = [&](const char* name) {
            bool on = false;
            style->getPropertyValue(::rtl::OUString::createFromAscii(name)) >>= on;
            return on;
        };
        height += length("TopMargin") + length("BottomMargin");
        if (shown("HeaderIsOn"))
            height += length("HeaderHeight");
        if (shown("FooterIsOn"))
            height += length("FooterHeight");
        // The row heights are rounded to hundredths of a millimetre one by one: a little room
        // keeps the last row from falling onto a second page.
        height += 200;
        style->setPropertyValue(::rtl::OUString("Width"), Any(sal_Int32(widthMm * 100 + 0.5)));
        style->setPropertyValue(::rtl::OUString("Height"), Any(height));
    });
}

namespace {

// Collects the states a print job passes through.
class PrintWatch : public ::cppu::WeakImplHelper1<css::view::XPrintJobListener> {
public:
    void SAL_CALL printJobEvent(const css::view::PrintJobEvent& event) override {
        std::lock_guard lock(mutex);
        states.push_back(event.State);
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

    // Handed to the printing system, and nothing went wrong on the way.
    bool succeeded() {
        using namespace css::view;
        std::lock_guard lock(mutex);
        bool spooled = false;
        for (PrintableState s : states) {
            if (s == PrintableState_JOB_ABORTED || s == PrintableState_JOB_FAILED ||
                s == PrintableState_JOB_SPOOLING_FAILED)
                return false;
            spooled =
                spooled || s == PrintableState_JOB_SPOOLED || s == PrintableState_JOB_COMPLETED;
        }
        return spooled;
    }
    QString describe() {
        std::lock_guard lock(mutex);
        QStringList out;
        for (auto s : states)
            out << QString::number(int(s));
        return out.isEmpty() ? QStringLiteral("none") : out.join(u',');
    }

private:
    std::mutex mutex;
    std::vector<css::view::PrintableState> states;
};

// A new, empty file in `folder` whose name no earlier copy has: the time and a sequence number.
QString reservePdf(const QString& folder) {
    static std::atomic<int> sequence{0};
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "cannot create the PDF folder" << folder;
        throw Error(message::printFailed);
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2.pdf").arg(stamp).arg(++sequence, 4, 10, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!file.exists())
            break;
    }
    qWarning().noquote() << "cannot create a PDF file in" << folder;
    throw Error(message::printFailed);
}

} // namespace

void Workbook::print() {
    VELMORA_CHECK_OPEN();
    const QString folder = Office::instance().options().pdfFolder;
    const QString pdf = folder.isEmpty() ? QString() : reservePdf(folder);
    try {
        call(session_, message::printFailed, [doc = document_, pdf] {
            Reference<css::frame::XModel> model(doc->component, UNO_QUERY_THROW);
            Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
            if (view.is())
                view->setActiveSheet(doc->firstSheet);
            if (!pdf.isEmpty()) {
                // The first sheet alone, as the printer would get it.
                const auto filter = properties({
                    {"Selection", Any(doc->firstSheet)},
                });
                const auto args = properties({
                    {"FilterName", Any(::rtl::OUString("calc_pdf_Export"))},
                    {"FilterData", Any(filter)},
                    {"Overwrite", Any(true)},
                });
                Reference<css::frame::XStorable> storable(doc->component, UNO_QUERY_THROW);
                storable->storeToURL(fileUrl(pdf), args);
                if (QFileInfo(pdf).size() == 0)
                    throw css::uno::RuntimeException(::rtl::OUString("empty PDF file"));
                return;
            }
            // Only the selected sheets are printed (the office's default), and the active
            // sheet is the selected one.
            Reference<css::view::XPrintable> printable(doc->component, UNO_QUERY_THROW);
            const auto args = properties({
                {"CopyCount", Any(sal_Int16(1))},
                {"Wait", Any(true)},
            });
            auto* watch = new PrintWatch;
            Reference<css::view::XPrintJobListener> listener(watch);
            Reference<css::view::XPrintJobBroadcaster> broadcaster(doc->component, UNO_QUERY_THROW);
            broadcaster->addPrintJobListener(listener);
            printable->print(args); // returns when the job is spooled or has failed
            broadcaster->removePrintJobListener(listener);
            if (!watch->succeeded()) {
                QString printer;
                for (const auto& p : printable->getPrinter()) {
                    ::rtl::OUString name;
                    if (p.Name == "Name" && (p.Value >>= name))
                        printer = toQString(name);
                }
                throw css::uno::RuntimeException(
                    toOUString(QStringLiteral("the print job to \"%1\" was not spooled (states %2)")
                                   .arg(printer, watch->describe())));
            }
        });
    } catch (const Error&) {
        if (!pdf.isEmpty())
            QFile::remove(pdf);
        throw;
    }
    lastPdf_ = pdf;
}

void Workbook::close() {
    if (closed_)
        return;
    closed_ = true;
    if (shown_ || session_->broken())
        return;
    call(session_, message::failed, [doc = std::move(document_)]() mutable {
        Reference<css::util::XCloseable> closeable(doc->component, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        doc.reset();
    });
}

void Workbook::show() {
    VELMORA_CHECK_OPEN();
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
        Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
        if (top.is())
            top->toFront();
    });
    shown_ = true;
}

QVariant Workbook::value(const QString& name) {
    VELMORA_CHECK_OPEN();
    return call(session_, message::failed, [doc = document_, name]() -> QVariant {
        auto c = cell(*doc, name);
        using namespace css::table;
        const CellContentType type = c->getType();
        if (type == CellContentType_EMPTY)
            return QVariant();
        Reference<css::beans::XPropertySet> props(c, UNO_QUERY_THROW);
        bool number = type == CellContentType_VALUE;
        if (type == CellContentType_FORMULA) {
            sal_Int32 result = 0;
            props->getPropertyValue(::rtl::OUString("FormulaResultType2")) >>= result;
            number = result == css::sheet::FormulaResult::VALUE;
        }
        if (!number)
            return toQString(Reference<css::text::XTextRange>(c, UNO_QUERY_THROW)->getString());
        const double v = c->getValue();
        sal_Int32 key = 0;
        props->getPropertyValue(::rtl::OUString("NumberFormat")) >>= key;
        Reference<css::util::XNumberFormatsSupplier> supplier(doc->component, UNO_QUERY_THROW);
        sal_Int16 formatType = 0;
        supplier->getNumberFormats()->getByKey(key)->getPropertyValue(::rtl::OUString("Type")) >>=
            formatType;
        if (!(formatType & css::util::NumberFormat::DATE))
            return v;
        const QDate zero = nullDate(*doc);
        const double days = std::floor(v);
        const QDate date = zero.addDays(qint64(days));
        if (!(formatType & css::util::NumberFormat::TIME))
            return date;
        return QDateTime(date, QTime(0, 0).addMSecs(int(std::llround((v - days) * 86400000.0))));
    });
}

bool Workbook::isBold(const QString& name) {
    VELMORA_CHECK_OPEN();
    return call(session_, message::failed, [doc = document_, name] {
        Reference<css::beans::XPropertySet> props(range(*doc, name), UNO_QUERY_THROW);
        float weight = 0;
        return (props->getPropertyValue(::rtl::OUString("CharWeight")) >>= weight) &&
               weight >= float(css::awt::FontWeight::BOLD);
    });
}

Workbook::CellLook Workbook::look(const QString& name) {
    VELMORA_CHECK_OPEN();
    return call(session_, message::failed, [doc = document_, name] {
        Reference<css::beans::XPropertySet> props(cell(*doc, name), UNO_QUERY_THROW);
        const auto tag = [](const css::lang::Locale& l) {
            return l.Country.isEmpty() ? toQString(l.Language)
                                       : toQString(l.Language) + u'-' + toQString(l.Country);
        };
        CellLook look;
        sal_Int32 key = 0;
        props->getPropertyValue(::rtl::OUString("NumberFormat")) >>= key;
        Reference<css::util::XNumberFormatsSupplier> supplier(doc->component, UNO_QUERY_THROW);
        const auto format = supplier->getNumberFormats()->getByKey(key);
        ::rtl::OUString code;
        format->getPropertyValue(::rtl::OUString("FormatString")) >>= code;
        look.format = toQString(code);
        css::lang::Locale locale;
        format->getPropertyValue(::rtl::OUString("Locale")) >>= locale;
        look.formatLocale = tag(locale);
        props->getPropertyValue(::rtl::OUString("CharLocale")) >>= locale;
        look.language = tag(locale);
        return look;
    });
}

bool Workbook::autoSpellCheck() {
    VELMORA_CHECK_OPEN();
    return call(session_, message::failed, [doc = document_] {
        Reference<css::beans::XPropertySet> settings(doc->component, UNO_QUERY_THROW);
        bool on = true;
        settings->getPropertyValue(::rtl::OUString("SpellOnline")) >>= on;
        return on;
    });
}

QString Workbook::lastPdf() const {
    return lastPdf_;
}

} // namespace velmora::sheet
