#include "filter.h"

namespace velmora {

QString ifisstring(const QString& text) {
    // Blank means spaces and control characters only.
    for (QChar c : text)
        if (c.unicode() > u' ')
            return text;
    return QStringLiteral("%");
}

} // namespace velmora
