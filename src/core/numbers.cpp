#include "numbers.h"

#include "db/error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velmora::numbers {

namespace {

// x × scale rounded to an integer in extended precision, so that the product of a double
// and 100 is exact and a true half is seen as one. `nearbyintl` rounds ties to even under
// the default rounding mode; `roundl` rounds them away from zero.
long double scaled(double x, long double scale, bool tiesToEven) {
    const long double v = static_cast<long double>(x) * scale;
    return tiesToEven ? std::nearbyintl(v) : std::roundl(v);
}

} // namespace

double cur(double x) {
    if (!std::isfinite(x))
        return x;
    return static_cast<double>(scaled(x, 10000.0L, true) / 10000.0L);
}

double roundCents(double x) {
    if (!std::isfinite(x))
        return x;
    return static_cast<double>(scaled(x, 100.0L, true) / 100.0L);
}

QString general(double x, QChar decimalPoint) {
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (x == 0)
        return QStringLiteral("0");

    // 15 significant digits: "d.dddddddddddddde±XX".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    const bool negative = s[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    const std::size_t ePos = s.find('e');
    std::string digits;
    for (std::size_t i = start; i < ePos; ++i)
        if (s[i] != '.')
            digits += s[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(s.c_str() + ePos + 1);

    QString out;
    if (negative)
        out += u'-';
    const int n = static_cast<int>(digits.size());
    // Fixed notation while the integer digits fit in 15 and the value is at least 0.00001.
    if (exponent < 15 && exponent >= -5) {
        if (exponent < 0) {
            out += u'0';
            out += decimalPoint;
            out += QString(-exponent - 1, u'0');
            out += QString::fromLatin1(digits.c_str());
        } else if (n <= exponent + 1) {
            out += QString::fromLatin1(digits.c_str());
            out += QString(exponent + 1 - n, u'0');
        } else {
            out += QString::fromLatin1(digits.c_str(), exponent + 1);
            out += decimalPoint;
            out += QString::fromLatin1(digits.c_str() + exponent + 1);
        }
        return out;
    }
    out += QChar::fromLatin1(digits[0]);
    if (n > 1) {
        out += decimalPoint;
        out += QString::fromLatin1(digits.c_str() + 1);
    }
    out += u'E';
    out += QString::number(exponent);
    return out;
}

QString general(double x) {
    const QString point = QLocale().decimalPoint();
    return general(x, point.isEmpty() ? QChar(u'.') : point.front());
}

QString totalLabel(double amount) {
    return QStringLiteral("სულ: ") + general(roundCents(amount));
}

QString correctnum(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9e15)
        return QString::number(x, 'f', 2);
    const long long cents = static_cast<long long>(scaled(x, 100.0L, false));
    const long long whole = std::llabs(cents) / 100;
    const long long fraction = std::llabs(cents) % 100;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(fraction, 2, 10, QChar(u'0'));
}

double parseTyped(const QString& text, bool* ok) {
    const QLocale locale;
    QString t = text.trimmed();
    const QString point = locale.decimalPoint();
    t.replace(u'.', point);
    t.replace(u',', point);
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool parsed = false;
    const double value = t.isEmpty() ? 0.0 : strict.toDouble(t, &parsed);
    if (ok)
        *ok = parsed && std::isfinite(value);
    return parsed ? value : 0.0;
}

double typed(const QString& text) {
    bool ok = false;
    const double value = parseTyped(text, &ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

} // namespace velmora::numbers
