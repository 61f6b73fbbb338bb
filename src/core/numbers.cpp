/*
 * Calculates and rounds amounts in decimal rather than binary, so that results match what is
 * worked out by hand on the numbers shown. A finite double is turned into the decimal of its
 * shortest text, worked on as a 128-bit integer with a power of ten, and turned back into the
 * nearest double at the end. Steps that might overflow give no value instead, and the arithmetic
 * functions then fall back to plain double arithmetic, as they do for infinities and NaN. The rest
 * writes numbers as text and reads typed ones.
 */
#include "numbers.h"

#include "db/error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace velmora::numbers {

namespace {

// Exact decimal arithmetic on 128-bit integers: value = digits × 10^exponent.
using Wide = __int128;

// `k` may be at most 38, since 10^39 no longer fits in 128 bits. The callers check their shift
// before they come here.
constexpr Wide pow10(int k) {
    Wide p = 1;
    while (k-- > 0)
        p *= 10;
    return p;
}

// Digits and intermediate results stay below this, so that a sum of two never overflows.
constexpr Wide limit = pow10(37);

Wide magnitude(Wide v) {
    return v < 0 ? -v : v;
}

struct Decimal {
    Wide digits = 0;
    int exponent = 0;
};

// The decimal number that the shortest text of a finite double shows (at most 17
// significant digits): 37.65 → 3765 × 10^-2, 1e20 → 1 × 10^20.
Decimal decimalOf(double x) {
    // `x` must be finite, because the letters of "inf" or "nan" would be read as digits; callers
    // test for this first. "1.5e-07" gives digits 15 with one fraction digit and exponent -7, so
    // 15 × 10^-8.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x);
    Decimal d;
    const char* p = buf;
    const bool negative = p < res.ptr && *p == '-';
    if (negative)
        ++p;
    int fractionDigits = 0;
    bool inFraction = false;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        d.digits = d.digits * 10 + (*p - '0');
        if (inFraction)
            ++fractionDigits;
    }
    int exponent = 0;
    if (p < res.ptr) {
        ++p; // 'e'
        // from_chars does not accept a leading plus sign, so it is skipped by hand.
        if (p < res.ptr && *p == '+')
            ++p;
        std::from_chars(p, res.ptr, exponent);
    }
    d.exponent = exponent - fractionDigits;
    if (negative)
        d.digits = -d.digits;
    if (d.digits == 0)
        d.exponent = 0;
    // Dropping trailing zeros (1200 becomes 12 × 10^2) keeps the digits small, so that more
    // products and sums stay below the limit.
    while (d.digits != 0 && d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    return d;
}

enum class Ties { ToEven, AwayFromZero };

// num / den rounded to an integer; den > 0.
Wide divideRounded(Wide num, Wide den, Ties ties) {
    // Division cuts towards zero and the remainder has the sign of `num`, so the correction goes
    // away from zero: -15 / 10 gives -1, rest -5, a tie, and the odd -1 becomes -2. The sign comes
    // from `num` because the quotient may be 0. With 1005 / 10 the tie stays at 100 under ToEven
    // and becomes 101 under AwayFromZero.
    Wide q = num / den;
    const Wide twice = magnitude(num % den) * 2;
    if (twice > den || (twice == den && (ties == Ties::AwayFromZero || q % 2 != 0)))
        q += num < 0 ? -1 : 1;
    return q;
}

// d × 10^decimals rounded to an integer; none when it does not fit.
std::optional<Wide> scaled(const Decimal& d, int decimals, Ties ties) {
    const int shift = d.exponent + decimals;
    if (shift >= 0) {
        // The shift is tested first so that pow10 cannot overflow, and dividing the limit tests
        // the product without computing it. For 37.65 at four decimals the shift is 2 and the
        // result 376500.
        if (shift > 36 || magnitude(d.digits) > limit / pow10(shift))
            return std::nullopt;
        return d.digits * pow10(shift);
    }
    if (-shift > 37) // far below a half
        return Wide(0);
    return divideRounded(d.digits, pow10(-shift), ties);
}

std::optional<Decimal> product(const Decimal& a, const Decimal& b) {
    // Zero digits are tested first, as they would otherwise be the divisor.
    if (a.digits != 0 && magnitude(b.digits) > limit / magnitude(a.digits))
        return std::nullopt;
    return Decimal{a.digits * b.digits, a.exponent + b.exponent};
}

std::optional<Decimal> sum(const Decimal& a, const Decimal& b) {
    const Decimal& high = a.exponent >= b.exponent ? a : b;
    const Decimal& low = a.exponent >= b.exponent ? b : a;
    const int shift = high.exponent - low.exponent;
    // A zero needs no common exponent; without this, 0 plus a very small number would be refused
    // for its large shift.
    if (high.digits == 0)
        return low;
    if (shift > 36 || magnitude(high.digits) > limit / pow10(shift))
        return std::nullopt;
    // Both are brought to the lower exponent: 12.5 + 0.25 is 125 × 10^-1 and 25 × 10^-2, so 1250 +
    // 25 = 1275 × 10^-2.
    return Decimal{high.digits * pow10(shift) + low.digits, low.exponent};
}

// amount + amount / 100 × percent, exactly.
std::optional<Decimal> withPercent(double amount, double percent) {
    const Decimal a = decimalOf(amount);
    std::optional<Decimal> charge = product(a, decimalOf(percent));
    if (!charge)
        return std::nullopt;
    // Lowering the exponent by 2 divides by 100 without any rounding. For 200 and 10 the charge is
    // 2 × 10^3, then 2 × 10^1, and the sum is 220.
    charge->exponent -= 2;
    return sum(a, *charge);
}

// The double nearest to a decimal.
double toDouble(const Decimal& d) {
    // Integers below 2^53 and powers of ten up to 10^22 are exact as doubles; outside these ranges
    // the quotient could be rounded more than once, so the number goes through text.
    if (magnitude(d.digits) < (Wide(1) << 53)) {
        if (d.exponent == 0)
            return double(d.digits);
        if (d.exponent < 0 && d.exponent >= -22)
            return double(d.digits) / double(pow10(-d.exponent)); // both exact: one rounding
    }
    std::string text;
    Wide m = magnitude(d.digits);
    // The loop runs at least once, so zero digits still give "0".
    do {
        text.insert(text.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    if (d.digits < 0)
        text.insert(text.begin(), '-');
    text += 'e';
    text += std::to_string(d.exponent);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// x rounded to `decimals` places from its exact decimal; x itself when that does not fit.
double rounded(double x, int decimals, Ties ties) {
    if (!std::isfinite(x))
        return x;
    const std::optional<Wide> n = scaled(decimalOf(x), decimals, ties);
    // scaled refuses only a number with no digits beyond `decimals`, so returning `x` is already
    // the rounded value.
    return n ? toDouble(Decimal{*n, -decimals}) : x;
}

} // namespace

double cur(double x) {
    // Ties go to the even digit: 0.00005 becomes 0 and 0.00015 becomes 0.0002.
    return rounded(x, 4, Ties::ToEven);
}

qint64 tenThousandths(double x) {
    if (std::isnan(x))
        return 0;
    const std::optional<Wide> n =
        std::isfinite(x) ? scaled(decimalOf(x), 4, Ties::ToEven) : std::nullopt;
    constexpr Wide most = std::numeric_limits<qint64>::max();
    // Too large values and infinities stop at the largest qint64 or its negative, so 1e15, which
    // would need 10^19, gives the maximum. NaN has no sign to follow and has already become 0.
    if (!n || magnitude(*n) > most)
        return x < 0 ? -std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::max();
    return qint64(*n);
}

double fromTenThousandths(qint64 n) {
    return toDouble(Decimal{n, -4});
}

double curProduct(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b))
        return a * b;
    const std::optional<Decimal> p = product(decimalOf(a), decimalOf(b));
    // The exact product is rounded once: 1.5 × 3.3333 is 4.99995, a tie that goes to the even
    // 5.0000.
    const std::optional<Wide> n = p ? scaled(*p, 4, Ties::ToEven) : std::nullopt;
    return n ? toDouble(Decimal{*n, -4}) : a * b;
}

double plus(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b))
        return a + b;
    const std::optional<Decimal> total = sum(decimalOf(a), decimalOf(b));
    // 0.1 and 0.2 give 0.3, not 0.30000000000000004. The sum is not cut to four places.
    return total ? toDouble(*total) : a + b;
}

double percentOf(double amount, double percent) {
    if (!std::isfinite(amount) || !std::isfinite(percent))
        return amount / 100 * percent;
    std::optional<Decimal> charge = product(decimalOf(amount), decimalOf(percent));
    if (!charge)
        return amount / 100 * percent;
    // 12.5 at 18 percent is 2250 × 10^-1, then 2250 × 10^-3, which is 2.25. The result is not
    // rounded to any number of places.
    charge->exponent -= 2;
    return toDouble(*charge);
}

double plusPercent(double amount, double percent) {
    if (!std::isfinite(amount) || !std::isfinite(percent))
        return amount + amount / 100 * percent;
    const std::optional<Decimal> total = withPercent(amount, percent);
    return total ? toDouble(*total) : amount + amount / 100 * percent;
}

double curPlusPercent(double amount, double percent) {
    if (!std::isfinite(amount) || !std::isfinite(percent))
        return amount + amount / 100 * percent;
    const std::optional<Decimal> total = withPercent(amount, percent);
    // Only the total is rounded, not the charge: 0.0005 plus 10 percent is 0.00055 and gives
    // 0.0006, while a charge rounded by itself would vanish.
    const std::optional<Wide> n = total ? scaled(*total, 4, Ties::ToEven) : std::nullopt;
    return n ? toDouble(Decimal{*n, -4}) : amount + amount / 100 * percent;
}

double roundCents(double x) {
    // A tie goes to the even cent, so 2.345 gives 2.34 here, whereas correctnum writes "2.35".
    return rounded(x, 2, Ties::ToEven);
}

QString general(double x, QChar decimalPoint) {
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Minus zero also ends here, so it gets no sign.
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
    // The exponent is read after rounding to 15 digits, so 999999999999999.9 already counts as
    // 10^15 and is written "1E15".
    const int exponent = std::atoi(s.c_str() + ePos + 1);

    QString out;
    if (negative)
        out += u'-';
    const int n = static_cast<int>(digits.size());
    // Fixed notation while the integer digits fit in 15 and the value is at least 0.00001.
    if (exponent < 15 && exponent >= -5) {
        // The three cases by example: 0.00123 has exponent -3 and gets two zeros after the point;
        // 1200 has digits "12" and exponent 3, so two zeros are appended; 1234.5 is split after
        // its fourth digit.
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

QChar decimalPoint() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

QString general(double x) {
    return general(x, decimalPoint());
}

QString totalLabel(double amount) {
    return QStringLiteral("სულ: ") + general(roundCents(amount));
}

QString correctnum(double x) {
    // Below this bound the cents stay under 10^18 and fit in a qint64, so the 0 for a missing
    // value is not reached.
    if (!std::isfinite(x) || std::fabs(x) >= 9e15)
        return QString::number(x, 'f', 2);
    const Wide cents = scaled(decimalOf(x), 2, Ties::AwayFromZero).value_or(0);
    const qint64 whole = qint64(magnitude(cents) / 100);
    const qint64 fraction = qint64(magnitude(cents) % 100);
    // The sign is taken from the rounded cents: -0.004 is written "0.00", and -0.5 keeps its minus
    // although its whole part is 0. The fraction is padded, so 5 cents give "05".
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(fraction, 2, 10, QChar(u'0'));
}

double parseTyped(const QString& text, bool* ok) {
    const QLocale locale;
    QString t = text.trimmed();
    const QString point = locale.decimalPoint();
    // Point and comma both count as the locale's decimal point, whichever the user types.
    // "1,234.5" thus has two of them and is refused rather than read as a thousand.
    t.replace(u'.', point);
    t.replace(u',', point);
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool parsed = false;
    const double value = t.isEmpty() ? 0.0 : strict.toDouble(t, &parsed);
    // Blank text gives 0 with `ok` false, and an infinite value is not accepted either. `ok` may
    // be null, but the caller then cannot tell a refused text from a typed 0.
    if (ok)
        *ok = parsed && std::isfinite(value);
    return parsed ? value : 0.0;
}

double typed(const QString& text) {
    bool ok = false;
    const double value = parseTyped(text, &ok);
    // Blank text throws too; a caller that allows an empty box must test for it before.
    if (!ok)
        throw Error(QStringLiteral("'%1' არ არის რიცხვი.").arg(text));
    return value;
}

} // namespace velmora::numbers
