#pragma once

#include <QString>

namespace velmora {

// The value of a filter box for a LIKE parameter: "%" (any) when the text is blank,
// otherwise the text exactly as typed, untrimmed and without an added wildcard.
QString ifisstring(const QString& text);

} // namespace velmora
