#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// Money and number texts. Amounts are doubles; the rules below say where they are rounded
// and how they are written. Texts shown to people use the system locale's decimal
// separator; texts for machines (the fiscal printer, JSON) always use a full stop.
namespace velmora::numbers {

// Money is rounded on whole numbers of ten-thousandths, never on doubles: a double stands
// for the decimal number its shortest text shows (0.1 is 0.1, 37.65 is 37.65), and the
// arithmetic below is exact on those decimals until the one rounding at the end.

// Rounds to four decimals with ties to even: 0.03125 → 0.0312, 41.415 → 41.415.
double cur(double x);

// cur(x) as a count of ten-thousandths: 37.65 → 376500, 0.03125 → 312.
qint64 tenThousandths(double x);
// A count of ten-thousandths as the double nearest to it: 414150 → 41.415.
double fromTenThousandths(qint64 n);

// cur(a × b) with the product taken exactly: a line's value at four decimals.
double curProduct(double a, double b);

// a + b, exactly (the nearest double to the exact sum): 0.1 + 0.2 → 0.3.
double plus(double a, double b);
// amount / 100 × percent, exactly: 0.33333 at 10 % → 0.033333.
double percentOf(double amount, double percent);

// amount + amount / 100 × percent, exactly (the nearest double to the exact result).
double plusPercent(double amount, double percent);
// cur(amount + amount / 100 × percent), rounded once from the exact value:
// 37.65 with 10 % is 41.415, 1.75 with 10 % is 1.925.
double curPlusPercent(double amount, double percent);

// Rounds to two decimals with ties to even (0.125 → 0.12, 0.375 → 0.38, 41.415 → 41.42).
double roundCents(double x);

// The shortest general form: at most 15 significant digits, no trailing zeros, no
// thousands separators; exponent form ("1E-6", "1.5E20") only for very small or large
// values. `decimalPoint` is the separator to write.
QString general(double x, QChar decimalPoint);
// The same with the system locale's decimal separator.
QString general(double x);
// The system locale's decimal separator.
QChar decimalPoint();

// Caption of an order's total label: "სულ: " and the amount rounded to two decimals with
// ties to even, in the shortest general form with the system decimal separator.
QString totalLabel(double amount);

// The fiscal amount: exactly two decimals, a full stop, no thousands separators, a leading
// minus when negative. Halves round away from zero (0.125 → "0.13", 1.005 → "1.01").
QString correctnum(double x);

// A number typed by a person, in the system locale (either separator is accepted). Returns
// false in `ok` for empty or non-numeric text.
double parseTyped(const QString& text, bool* ok);
// The same, throwing velmora::Error ("'x' არ არის რიცხვი.") when the text is no number.
double typed(const QString& text);

} // namespace velmora::numbers
