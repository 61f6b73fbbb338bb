#include "sheet.h"

namespace velmora::sheet {

QString apiFormula(const QString& formula) {
    QString out = formula;
    QChar quote; // the quote that opened the current quoted text, or null outside one
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (!quote.isNull()) {
            if (c == quote) // a doubled quote inside quoted text closes and reopens it
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u',') {
            out[i] = u';';
        }
    }
    return out;
}

} // namespace velmora::sheet
