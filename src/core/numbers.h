#pragma once

#include <QLocale>
#include <QString>

// Money and number texts. Amounts are doubles; the rules below say where they are rounded
// and how they are written. Texts shown to people use the system locale's decimal
// separator; texts for machines (the fiscal printer, JSON) always use a full stop.
namespace velmora::numbers {

// Rounds to four decimals: x × 10 000 to the nearest integer, ties to even, ÷ 10 000.
double cur(double x);

// Rounds to two decimals with ties to even (0.125 → 0.12, 0.375 → 0.38).
double roundCents(double x);

// The shortest general form: at most 15 significant digits, no trailing zeros, no
// thousands separators; exponent form ("1E-6", "1.5E20") only for very small or large
// values. `decimalPoint` is the separator to write.
QString general(double x, QChar decimalPoint);
// The same with the system locale's decimal separator.
QString general(double x);

// Caption of an order's total label: "სულ: " and the amount rounded to two decimals with
// ties to even, in the shortest general form with the system decimal separator.
QString totalLabel(double amount);

// The fiscal amount: exactly two decimals, a full stop, no thousands separators, a leading
// minus when negative. Halves round away from zero, as "%0.2f" does with money amounts.
QString correctnum(double x);

// A number typed by a person, in the system locale (either separator is accepted). Returns
// false in `ok` for empty or non-numeric text.
double parseTyped(const QString& text, bool* ok);
// The same, throwing velmora::Error ("'x' is not a valid floating point value") when the text
// is no number.
double typed(const QString& text);

} // namespace velmora::numbers
