// Reads a workbook back for the tests: its cells' values, bold, look and spell checking.

#include "sheetreadback.h"

#include "document.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <QDateTime>

#include <cmath>

namespace velmora::sheet {

QVariant ReadBack::value(Workbook& book, const QString& name) {
    // Comes first so that a closed workbook raises its Error before the session and document are
    // touched. The other reads do the same.
    book.checkOpen();
    return call(book.session_, message::failed, [doc = book.document_, name]() -> QVariant {
        auto c = cell(*doc, name);
        using namespace css::table;
        const CellContentType type = c->getType();
        if (type == CellContentType_EMPTY)
            return QVariant();
        Reference<css::beans::XPropertySet> props(c, UNO_QUERY_THROW);
        bool number = type == CellContentType_VALUE;
        if (type == CellContentType_FORMULA) {
            // A formula cell has its own content type whatever it yields, so the type of its
            // result decides. Text and error results both go through getString() below, an error
            // as the text the cell shows.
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
        // The type is a set of bits, so DATE and TIME are tested apart. A format with a time but
        // no date falls out here and gives the plain number.
        if (!(formatType & css::util::NumberFormat::DATE))
            return v;
        // A date is stored as days since the document's null date, the time as the fraction. With
        // a null date of 1899-12-30, 45292.75 is 45292 days on, 2024-01-01, and 0.75 of 86400000
        // ms, 18:00. Rounding down rather than towards zero keeps the fraction positive before the
        // null date too: -0.25 is day -1 at 18:00.
        const QDate zero = nullDate(*doc);
        const double days = std::floor(v);
        const QDate date = zero.addDays(qint64(days));
        if (!(formatType & css::util::NumberFormat::TIME))
            return date;
        // Rounded, because most times of day have no exact binary fraction and cutting off could
        // lose a millisecond.
        return QDateTime(date, QTime(0, 0).addMSecs(int(std::llround((v - days) * 86400000.0))));
    });
}

bool ReadBack::isBold(Workbook& book, const QString& name) {
    book.checkOpen();
    return call(book.session_, message::failed, [doc = book.document_, name] {
        Reference<css::beans::XPropertySet> props(range(*doc, name), UNO_QUERY_THROW);
        float weight = 0;
        // A range of mixed weights has no single value: the property comes back void, the
        // extraction fails and the answer is false. Weights heavier than BOLD count as bold.
        return (props->getPropertyValue(::rtl::OUString("CharWeight")) >>= weight) &&
               weight >= float(css::awt::FontWeight::BOLD);
    });
}

ReadBack::CellLook ReadBack::look(Workbook& book, const QString& name) {
    book.checkOpen();
    return call(book.session_, message::failed, [doc = book.document_, name] {
        Reference<css::beans::XPropertySet> props(cell(*doc, name), UNO_QUERY_THROW);
        const auto tag = [](const css::lang::Locale& l) {
            // Joins language and country, "ka" and "GE" to "ka-GE"; without a country the language
            // stands alone.
            return l.Country.isEmpty() ? toQString(l.Language)
                                       : toQString(l.Language) + u'-' + toQString(l.Country);
        };
        CellLook look;
        sal_Int32 key = 0;
        // The cell holds only a key into its document's list of formats; code and locale must be
        // looked up there.
        props->getPropertyValue(::rtl::OUString("NumberFormat")) >>= key;
        Reference<css::util::XNumberFormatsSupplier> supplier(doc->component, UNO_QUERY_THROW);
        const auto format = supplier->getNumberFormats()->getByKey(key);
        ::rtl::OUString code;
        format->getPropertyValue(::rtl::OUString("FormatString")) >>= code;
        look.format = toQString(code);
        css::lang::Locale locale;
        format->getPropertyValue(::rtl::OUString("Locale")) >>= locale;
        look.formatLocale = tag(locale);
        // CharLocale covers text outside the Asian and complex scripts, which have properties of
        // their own.
        props->getPropertyValue(::rtl::OUString("CharLocale")) >>= locale;
        look.language = tag(locale);
        return look;
    });
}

bool ReadBack::autoSpellCheck(Workbook& book) {
    book.checkOpen();
    return call(book.session_, message::failed, [doc = book.document_] {
        // Automatic spell checking is a setting of the whole document, so it is asked of the
        // component, not of a cell.
        Reference<css::beans::XPropertySet> settings(doc->component, UNO_QUERY_THROW);
        bool on = true;
        settings->getPropertyValue(::rtl::OUString("SpellOnline")) >>= on;
        return on;
    });
}

} // namespace velmora::sheet
