// Money, number and text rules, each under a "." and a "," locale.
#include "calculated.h"
#include "dates.h"
#include "filter.h"
#include "numbers.h"

#include <QtTest>

using namespace velmora;

namespace {

// Both locales are fixed, so the results do not depend on the machine's regional settings.
const QLocale pointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale commaLocale(QLocale::German, QLocale::Germany);

// Works on its own copy of the text. Under the point locale the replacement changes nothing, so
// one expected text serves both locales.
QString localized(QString text, const QLocale& locale) {
    return text.replace(u'.', locale.decimalPoint());
}

} // namespace

// Pairs of slots: a _data slot lists inputs with expected results, and the slot of the same name
// checks one row. Amounts are expected in three roundings that must not be mixed up: four decimals
// for stored money, two decimals with ties to even for the label, and two decimals with ties away
// from zero for the fiscal printer.
class NumbersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Some rows set the process-wide default locale. Resetting it after each row keeps a comma
    // locale from leaking into tests that expect a full stop.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("cur");
        QTest::addColumn<double>("cents");
        QTest::newRow("plain") << 1.23456 << 1.2346 << 1.23;
        // 0.03125 is 312.5 ten-thousandths. The tie goes to the even 312, giving 0.0312, while
        // 937.5 in the next row goes up to the even 938.
        QTest::newRow("four-decimal tie to even, down") << 0.03125 << 0.0312 << 0.03;
        QTest::newRow("four-decimal tie to even, up") << 0.09375 << 0.0938 << 0.09;
        // 12.5 cents goes to the even 12, and 37.5 cents in the next row goes to the even 38.
        QTest::newRow("cent tie 0.125") << 0.125 << 0.125 << 0.12;
        QTest::newRow("cent tie 0.375") << 0.375 << 0.375 << 0.38;
        QTest::newRow("negative tie") << -0.125 << -0.125 << -0.12;
        QTest::newRow("zero") << 0.0 << 0.0 << 0.0;
        // The decimal a double shows is rounded, not the binary fraction behind it.
        QTest::newRow("cent tie 41.415") << 41.415 << 41.415 << 41.42;
        QTest::newRow("cent tie 1.925") << 1.925 << 1.925 << 1.92;
        // The stored double lies slightly below 2.675, so rounding the binary value would give
        // 2.67. Taken as the decimal 267.5 cents it is a tie and goes to the even 268.
        QTest::newRow("cent tie 2.675") << 2.675 << 2.675 << 2.68;
        // 10000.5 ten-thousandths goes to the even 10000, so the fifth decimal disappears.
        QTest::newRow("four-decimal tie 1.00005") << 1.00005 << 1.0 << 1.0;
        QTest::newRow("binary noise") << 0.1 + 0.2 << 0.3 << 0.3;
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(double, cur);
        QFETCH(double, cents);
        // QCOMPARE accepts a relative difference of about one in 10^12 between doubles, so noise
        // in the last bits passes, while a tie rounded the wrong way fails.
        QCOMPARE(numbers::cur(value), cur);
        QCOMPARE(numbers::roundCents(value), cents);
    }

    void texts_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("general");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fiscal");
        struct Case {
            const char* name;
            double value;
            const char* general;
            const char* label;
            const char* fiscal;
        };
        // The three texts follow general, label and fiscal. Only the fiscal text keeps trailing
        // zeros. They part at ties: 0.125 is "0.12" on the label, to the even cent, but "0.13" for
        // the printer, away from zero. General keeps fifteen significant digits, which turns 0.1 +
        // 0.2 into "0.3" and a third into fifteen threes.
        const std::vector<Case> cases = {
            {"zero", 0.0, "0", "0", "0.00"},
            {"integer", 100.0, "100", "100", "100.00"},
            {"half", 12.5, "12.5", "12.5", "12.50"},
            {"tie 0.125", 0.125, "0.125", "0.12", "0.13"},
            {"tie 0.375", 0.375, "0.375", "0.38", "0.38"},
            {"negative", -3.456, "-3.456", "-3.46", "-3.46"},
            {"no thousands separator", 1234567.891, "1234567.891", "1234567.89", "1234567.89"},
            {"binary noise", 0.1 + 0.2, "0.3", "0.3", "0.30"},
            {"tie 41.415", 41.415, "41.415", "41.42", "41.42"},
            {"tie 1.005", 1.005, "1.005", "1", "1.01"},
            {"negative tie", -2.675, "-2.675", "-2.68", "-2.68"},
            {"third", 1.0 / 3, "0.333333333333333", "0.33", "0.33"},
            {"fifteen digits", 123456789012345.0, "123456789012345", "123456789012345",
             "123456789012345.00"},
        };
        // Expected texts are written with "."; people see the locale's separator, the fiscal
        // printer always a full stop.
        for (const QLocale& locale : {pointLocale, commaLocale})
            for (const Case& c : cases)
                QTest::addRow("%s %s", qPrintable(locale.name()), c.name)
                    << locale << c.value << localized(QString::fromUtf8(c.general), locale)
                    << QStringLiteral("სულ: ") + localized(QString::fromUtf8(c.label), locale)
                    << QString::fromLatin1(c.fiscal);
    }
    void texts() {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        QFETCH(QString, general);
        QFETCH(QString, label);
        QFETCH(QString, fiscal);
        // general() and totalLabel() take their separator from this default, while correctnum()
        // must give the same text under both locales.
        QLocale::setDefault(locale);
        QCOMPARE(numbers::general(value), general);
        QCOMPARE(numbers::totalLabel(value), label);
        QCOMPARE(numbers::correctnum(value), fiscal);
    }

    void exponentForm_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The last power of ten written out in full; one step smaller, in the next row, the text
        // changes to exponent form.
        QTest::newRow("smallest fixed") << 0.00001 << "0.00001";
        QTest::newRow("small") << 0.000001 << "1E-6";
        QTest::newRow("small with digits") << -0.0000015 << "-1.5E-6";
        // Fifteen integer digits are still written in full, as the "fifteen digits" row of texts
        // shows. The sixteenth brings the exponent.
        QTest::newRow("sixteen integer digits") << 1e15 << "1E15";
        QTest::newRow("large") << 1.5e20 << "1.5E20";
    }
    void exponentForm() {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The separator is passed in, so these rows need no default locale.
        QCOMPARE(numbers::general(value, u'.'), text);
    }

    void parseTyped_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // A full stop and a comma are both read as the decimal separator whatever the locale is.
        // In neither locale is one of them skipped as a thousands separator, which would turn
        // "2,5" into 25.
        for (const QLocale& locale : {pointLocale, commaLocale}) {
            const QString n = locale.name();
            QTest::addRow("%s full stop", qPrintable(n)) << locale << "2.5" << true << 2.5;
            QTest::addRow("%s comma", qPrintable(n)) << locale << "2,5" << true << 2.5;
            QTest::addRow("%s integer", qPrintable(n)) << locale << "3" << true << 3.0;
            QTest::addRow("%s empty", qPrintable(n)) << locale << "" << false << 0.0;
            QTest::addRow("%s text", qPrintable(n)) << locale << "abc" << false << 0.0;
            QTest::addRow("%s two separators", qPrintable(n)) << locale << "1.2.3" << false << 0.0;
        }
    }
    void parseTyped() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QLocale::setDefault(locale);
        // Starts as the opposite of the expected flag, so a parser that does not set it fails the
        // row.
        bool parsed = !ok;
        // Text that is no number must also give the value 0, not a part read so far, such as 1.2
        // from "1.2.3".
        QCOMPARE(numbers::parseTyped(text, &parsed), value);
        QCOMPARE(parsed, ok);
    }

    void tenThousandths() {
        // Amounts become whole ten-thousandths, 37.65 × 10000 = 376500, and the rounding happens
        // in this step: 312.5 becomes 312 below.
        QCOMPARE(numbers::tenThousandths(37.65), qint64(376500));
        QCOMPARE(numbers::tenThousandths(0.03125), qint64(312));
        QCOMPARE(numbers::tenThousandths(-0.125), qint64(-1250));
        QCOMPARE(numbers::tenThousandths(0.1 + 0.2), qint64(3000));
        QCOMPARE(numbers::fromTenThousandths(414150), 41.415);
        QCOMPARE(numbers::curProduct(3, 12.55), 37.65);
        // The exact product is 0.516615; curProduct() rounds it to four decimals.
        QCOMPARE(numbers::curProduct(0.3333, 1.55), 0.5166);
        QCOMPARE(numbers::plus(0.1, 0.2), 0.3);
        // Unlike curProduct(), plus() and percentOf() keep decimals beyond the fourth, which lets
        // an order total be rounded once at the end.
        QCOMPARE(numbers::plus(0.33333, 0.033333), 0.366663);
        QCOMPARE(numbers::percentOf(0.33333, 10), 0.033333);
        QCOMPARE(numbers::percentOf(37.65, 10), 3.765);
    }

    // The order total: the exact sum with the service charge, rounded once to four decimals,
    // and the label's two decimals with ties to even.
    void orderTotals_data() {
        QTest::addColumn<double>("sum");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("37.65 at 10 %") << 37.65 << 10.0 << 41.415 << "სულ: 41.42";
        // The total 1.925 is a tie of 192.5 cents, so the label shows the even 1.92, while 41.415
        // in the row above goes up to 41.42.
        QTest::newRow("1.75 at 10 %") << 1.75 << 10.0 << 1.925 << "სულ: 1.92";
        QTest::newRow("2.35 at 50 %") << 2.35 << 50.0 << 3.525 << "სულ: 3.52";
        QTest::newRow("100 at 10 %") << 100.0 << 10.0 << 110.0 << "სულ: 110";
        // 0.33333 + 0.033333 = 0.366663, which rounds to 0.3667. Rounding the sum to 0.3333 before
        // the charge would give 0.3666.
        QTest::newRow("one rounding") << 0.33333 << 10.0 << 0.3667 << "სულ: 0.37";
        QTest::newRow("no charge") << 1.23456 << 0.0 << 1.2346 << "სულ: 1.23";
        // The noise of the sum must be gone before the charge: 0.3 × 1.125 = 0.3375.
        QTest::newRow("noisy sum") << 0.1 + 0.2 << 12.5 << 0.3375 << "სულ: 0.34";
        QTest::newRow("empty order") << 0.0 << 10.0 << 0.0 << "სულ: 0";
    }
    void orderTotals() {
        QFETCH(double, sum);
        QFETCH(double, percent);
        QFETCH(double, total);
        QFETCH(QString, label);
        QCOMPARE(calc::orderTotal(sum, percent), total);
        // The label is made from the total already rounded to four decimals, not from the raw sum.
        QCOMPARE(numbers::totalLabel(calc::orderTotal(sum, percent)), label);
    }

    void calculatedFields() {
        // A closed sales line with its own 10 %: 3 × 2.5 = 7.5, plus 0.75.
        QCOMPARE(calc::salesLineValue(3, 2.5, 10), 8.25);
        QCOMPARE(calc::salesLineValue(3, 2.5, 0), 7.5);
        // C is rounded to four decimals before the charge: 0.5166 + 0.05166.
        QCOMPARE(calc::salesLineValue(0.3333, 1.55, 10), 0.56826);
        QCOMPARE(calc::lineValue(3, 2.5), 7.5);
    }

    // Blank text becomes "%", which matches any text in an SQL LIKE. Other text goes through
    // unchanged, with its outer blanks and without added wildcards, so "ნიკა" matches only itself.
    void ifisstring_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filter");
        QTest::newRow("empty") << ""
                               << "%";
        QTest::newRow("two blanks") << "  "
                                    << "%";
        QTest::newRow("tab") << "\t"
                             << "%";
        QTest::newRow("blanks kept") << " 7 "
                                     << " 7 ";
        QTest::newRow("no wildcard added") << "ნიკა"
                                           << "ნიკა";
    }
    void ifisstring() {
        QFETCH(QString, text);
        QFETCH(QString, filter);
        // The namespace is needed because the plain name would find this slot, which has the same
        // name.
        QCOMPARE(velmora::ifisstring(text), filter);
    }

    void shortDat() {
        const QDateTime evening(QDate(2018, 3, 15), QTime(18, 45));
        // Only the time of day is cut off; the day stays the same.
        QCOMPARE(dates::short_dat(evening), QDateTime(QDate(2018, 3, 15), QTime(0, 0)));
        QCOMPARE(dates::toSql(evening), QStringLiteral("2018-03-15 18:45:00"));
        QCOMPARE(dates::toSql(evening.date()), QStringLiteral("2018-03-15 00:00:00"));
        QCOMPARE(dates::fromSql(QStringLiteral("2018-03-15 18:45:00")), evening);
        // A null database value gives an invalid date, not some default day.
        QVERIFY(!dates::fromSql(QVariant()).isValid());
        // 59 minutes and 59 seconds count as 59: the started minute is dropped, not rounded up.
        QCOMPARE(dates::wholeMinutesBetween(evening, evening.addSecs(59 * 60 + 59)), 59);
    }
};

QTEST_GUILESS_MAIN(NumbersTest)
#include "tst_numbers.moc"
