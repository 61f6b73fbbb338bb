// Printing a workbook: the paper of a receipt roll, and one copy to the printer or a PDF file.

#include "document.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/implbase1.hxx>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <vector>

namespace velmora::sheet {

// Finds the last filled row of the print range, cuts the range there, adds up the row heights and
// writes width and height to the sheet's page style. The content must be complete before the call,
// since a later call starts from the range this one has cut.
void Workbook::fitPaperToContent(double widthMm) {
    checkOpen();
    call(session_, message::failed, [doc = document_, widthMm] {
        // The printed columns: the first print range, else the whole sheet.
        Reference<css::sheet::XPrintAreas> printAreas(doc->firstSheet, UNO_QUERY_THROW);
        const Sequence<css::table::CellRangeAddress> ranges = printAreas->getPrintAreas();
        css::table::CellRangeAddress area;
        if (ranges.hasElements()) {
            // Of several print ranges the first alone counts; setPrintAreas() below replaces the
            // whole list with it.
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
        // Cells with nothing but formatting or a note are not content, while a formula counts even
        // if it shows an empty text. The answer is a set of separate blocks.
        const Reference<css::sheet::XSheetCellRanges> filled =
            query->queryContentCells(sal_Int16(VALUE | DATETIME | STRING | FORMULA));
        // Starting from the first row keeps the range valid when nothing is filled: one row
        // remains. Otherwise the lowest end wins, whatever the order of the blocks: ends at rows 3
        // and 11 give 11.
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
        // One column is enough, as a row has the same height across the sheet. Indices count from
        // the start of the range: with StartRow 4 and last 9 there are 6 rows, and index 0 is row
        // 4.
        const Reference<css::table::XTableRows> rows = printed->getRows();
        sal_Int32 height = 0;
        for (sal_Int32 i = 0; i < rows->getCount(); ++i) {
            Reference<css::beans::XPropertySet> row(rows->getByIndex(i), UNO_QUERY_THROW);
            // The starting values stand if an answer has another type, because >>= then leaves its
            // target alone. Hidden rows take no paper and are left out of the sum.
            bool visible = true;
            row->getPropertyValue(::rtl::OUString("IsVisible")) >>= visible;
            sal_Int32 rowHeight = 0;
            row->getPropertyValue(::rtl::OUString("Height")) >>= rowHeight;
            if (visible)
                height += rowHeight;
        }
        Reference<css::beans::XPropertySet> sheetProps(doc->firstSheet, UNO_QUERY_THROW);
        ::rtl::OUString styleName;
        // The sheet holds just the name of its page style; the style itself belongs to the
        // document, so a new size reaches each sheet that uses the same style.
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
        // For example, 20 rows of 450 make 9000, two margins of 500 bring it to 10000, and with no
        // header or footer the spare 200 below gives 10200: a page 102 mm high.
        height += length("TopMargin") + length("BottomMargin");
        if (shown("HeaderIsOn"))
            height += length("HeaderHeight");
        if (shown("FooterIsOn"))
            height += length("FooterHeight");
        // The row heights are rounded to hundredths of a millimetre one by one: a little room
        // keeps the last row from falling onto a second page.
        height += 200;
        // Adding 0.5 before the cast rounds to the nearest hundredth instead of cutting off:
        // 79.996 mm gives 8000.1 and so 8000.
        style->setPropertyValue(::rtl::OUString("Width"), Any(sal_Int32(widthMm * 100 + 0.5)));
        style->setPropertyValue(::rtl::OUString("Height"), Any(height));
    });
}

namespace {

// Collects the states a print job passes through.
class PrintWatch : public ::cppu::WeakImplHelper1<css::view::XPrintJobListener> {
public:
    // Events may arrive on another thread than the one that asks for the result, hence the lock.
    void SAL_CALL printJobEvent(const css::view::PrintJobEvent& event) override {
        std::lock_guard lock(mutex);
        states.push_back(event.State);
    }
    // The watch keeps no reference to the broadcaster, so there is nothing to let go of.
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

    // Handed to the printing system, and nothing went wrong on the way.
    bool succeeded() {
        using namespace css::view;
        std::lock_guard lock(mutex);
        // A failure state decides at once, wherever it stands: spooled and then failed is still
        // false. With no states at all the answer is false too, so a job that reported nothing
        // counts as failed.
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
        // The states go out as plain numbers in the order they arrived, for the error text in
        // print().
        std::lock_guard lock(mutex);
        QStringList out;
        for (auto s : states)
            out << QString::number(int(s));
        return out.isEmpty() ? QStringLiteral("none") : out.join(u',');
    }

private:
    // Guards `states`. It is not recursive, and succeeded() and describe() both take it, so
    // neither may call the other.
    std::mutex mutex;
    std::vector<css::view::PrintableState> states;
};

// A new, empty file in `folder` whose name no earlier copy has: the time and a sequence number.
QString reservePdf(const QString& folder) {
    // Shared by all calls in the program and not reset, so two copies made within one second still
    // differ, as in -0007 and -0008. Above 9999 the number just grows wider.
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
        // NewOnly creates the file in one step and fails if it exists, so two programs cannot both
        // get the same name. The empty file stays behind and holds the name until the export fills
        // it.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // An existing file means the name is taken, and the next number is tried. If there is no
        // such file, the folder itself refuses, and another number would not help.
        if (!file.exists())
            break;
    }
    qWarning().noquote() << "cannot create a PDF file in" << folder;
    throw Error(message::printFailed);
}

} // namespace

// A configured PDF folder sends the first sheet to a new file there; otherwise one copy goes to
// the printer.
void Workbook::print() {
    checkOpen();
    const QString folder = Office::instance().options().pdfFolder;
    // Reserved outside the try block: if this throws, there is no file to remove yet.
    const QString pdf = folder.isEmpty() ? QString() : reservePdf(folder);
    try {
        call(session_, message::printFailed, [doc = document_, pdf] {
            Reference<css::frame::XModel> model(doc->component, UNO_QUERY_THROW);
            // A plain UNO_QUERY gives an empty reference when the document has no spreadsheet
            // view; the sheet is then not activated, and the work goes on.
            Reference<css::sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
            if (view.is())
                view->setActiveSheet(doc->firstSheet);
            if (!pdf.isEmpty()) {
                // The first sheet alone, as the printer would get it.
                const auto filter = properties({
                    {"Selection", Any(doc->firstSheet)},
                });
                // "Overwrite" is needed because reservePdf() has already created the target file.
                const auto args = properties({
                    {"FilterName", Any(::rtl::OUString("calc_pdf_Export"))},
                    {"FilterData", Any(filter)},
                    {"Overwrite", Any(true)},
                });
                Reference<css::frame::XStorable> storable(doc->component, UNO_QUERY_THROW);
                storable->storeToURL(fileUrl(pdf), args);
                // The file has existed since reservePdf(), so its presence proves nothing; its
                // size shows whether the export wrote to it.
                if (QFileInfo(pdf).size() == 0)
                    throw css::uno::RuntimeException(::rtl::OUString("empty PDF file"));
                // Leaves the lambda alone: print() goes on and records the path in lastPdf_.
                return;
            }
            // Only the selected sheets are printed (the office's default), and the active
            // sheet is the selected one.
            Reference<css::view::XPrintable> printable(doc->component, UNO_QUERY_THROW);
            // "Wait" makes print() block until the job is handed over. Without it succeeded()
            // could read the states before they have arrived.
            const auto args = properties({
                {"CopyCount", Any(sal_Int16(1))},
                {"Wait", Any(true)},
            });
            // Reference-counted: `listener` owns the object, and the last reference deletes it.
            // `watch` is a plain pointer for reaching succeeded() and describe(), valid while
            // `listener` is in scope.
            auto* watch = new PrintWatch;
            Reference<css::view::XPrintJobListener> listener(watch);
            Reference<css::view::XPrintJobBroadcaster> broadcaster(doc->component, UNO_QUERY_THROW);
            // Registered before print(), so that the first states are not missed.
            broadcaster->addPrintJobListener(listener);
            printable->print(args); // returns when the job is spooled or has failed
            broadcaster->removePrintJobListener(listener);
            if (!watch->succeeded()) {
                QString printer;
                // The printer's name is wanted for the error text alone; it stays empty if the
                // descriptor has none.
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
        // The reserved file may be empty or half written; a failed print leaves no such copy in
        // the folder.
        if (!pdf.isEmpty())
            QFile::remove(pdf);
        throw;
    }
    // Set after success alone, so a failure keeps the earlier value. A job sent to the printer
    // makes it empty.
    lastPdf_ = pdf;
}

} // namespace velmora::sheet
