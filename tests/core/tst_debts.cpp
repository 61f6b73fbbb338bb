// The consignment ledger on the engine under test: the lists of one kind with their filters
// and totals, deleting a debt and typing over its paid amount.
#include "billing.h"
#include "debts.h"
#include "receiving.h"
#include "scratchdb.h"

#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace velmora;
using test::ScratchDatabase;

namespace {

// A debt row; a null name or number is stored as NULL, a negative paid amount as none.
void debt(db::Db& d, const QString& whois, const QString& name, const QString& number,
          double amount, double paid = -1) {
    // A null string becomes the bare word NULL, while an empty but non-null one would become ''
    // and so be stored as empty text. The callers pass QString() when they want a missing value.
    const auto text = [](const QString& t) {
        return t.isNull() ? QStringLiteral("NULL") : u'\'' + t + u'\'';
    };
    // The multi-argument arg() replaces all five markers in one pass, so a value holding a percent
    // sign is not expanded again. Every row gets the same date, so the date cannot decide the
    // order the tests expect; only the order of insertion tells the rows apart.
    test::exec(d, QStringLiteral("INSERT INTO nisiebi (whois, FN, USERNUM, nisia, shettanxa, "
                                 "tarigi) VALUES ('%1', %2, %3, %4, %5, '2026-12-01 00:00:00')")
                      .arg(whois, text(name), text(number), QString::number(amount),
                           paid < 0 ? QStringLiteral("NULL") : QString::number(paid)));
}

// Reduces the rows to their names in list order, so one comparison checks both which rows came and
// how they are sorted. The nameless debt shows as "-".
QStringList names(const std::vector<debts::Debt>& rows) {
    QStringList out;
    for (const debts::Debt& r : rows)
        out << (r.fn.isEmpty() ? QStringLiteral("-") : r.fn);
    return out;
}

} // namespace

// Qt Test runs init() before each test function and each data row, and cleanup() after it, so a
// test may delete or change debts freely. The expected numbers all follow from the six rows of
// init().
class TestDebts : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDatabase> scratch;
    // Declared after scratch, so it is also destroyed before it.
    std::unique_ptr<db::Db> d;

    // Reads the column directly, past the debts functions, to prove what was stored and not just
    // what setPaid() returned.
    double paidOf(int id) {
        return test::scalar(*d,
                            QStringLiteral("SELECT shettanxa FROM nisiebi WHERE ID = %1").arg(id));
    }

private slots:
    // Supplier debts (one without name or number) and client debts, oldest first.
    void init() {
        scratch = std::make_unique<ScratchDatabase>();
        d = std::make_unique<db::Db>(scratch->openWithSchema());
        const QString supplier = receiving::supplierDebtor;
        const QString client = billing::clientDebtor;
        // The four supplier rows add up to 100 + 0.1 + 0.2 + 5 = 105.3 owed and 40 + 0.1 = 40.1
        // paid; the two client rows to 30.7 and 0.2.
        debt(*d, supplier, QStringLiteral("აგრო"), QStringLiteral("7"), 100, 40);
        debt(*d, client, QStringLiteral("ნიკა"), QStringLiteral("12"), 30.5);
        // This name begins with the whole name of the first supplier, and 17 contains 7, so the
        // row tells a prefix match from an exact one.
        debt(*d, supplier, QStringLiteral("აგროსერვისი"), QStringLiteral("17"), 0.1, 0.1);
        debt(*d, supplier, QString(), QString(), 0.2);
        // Shares number 7 with two suppliers, so a number filter that forgot the kind would be
        // noticed.
        debt(*d, client, QStringLiteral("ანა"), QStringLiteral("7"), 0.2, 0.2);
        debt(*d, supplier, QStringLiteral("ბაზარი"), QStringLiteral("7"), 5);
    }
    void cleanup() {
        // The connection is closed before the scratch database it was opened from goes away.
        d.reset();
        scratch.reset();
    }

    // The boxes as typed: the kind, a name prefix, an exact number; the list newest first
    // and its totals exact on four decimals.
    void listAndTotals_data() {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<double>("debt");
        QTest::addColumn<double>("paid");

        // With empty boxes the row whose name and number are NULL must be listed too; a condition
        // such as LIKE '%' would drop it, as NULL matches no pattern.
        QTest::newRow("suppliers, empty boxes")
            << true << ""
            << "" << QStringList{"ბაზარი", "-", "აგროსერვისი", "აგრო"} << 105.3 << 40.1;
        QTest::newRow("boxes of blanks")
            << true << "  "
            << " " << QStringList{"ბაზარი", "-", "აგროსერვისი", "აგრო"} << 105.3 << 40.1;
        QTest::newRow("name prefix") << true << "აგრო"
                                     << "" << QStringList{"აგროსერვისი", "აგრო"} << 100.1 << 40.1;
        // Only a box of nothing but blanks counts as empty. Here the blank belongs to the prefix
        // and no name continues with one, so the list is empty and both totals are 0, not an
        // error.
        QTest::newRow("name with a trailing blank") << true << "აგრო "
                                                    << "" << QStringList{} << 0.0 << 0.0;
        QTest::newRow("exact number, not 17")
            << true << ""
            << "7" << QStringList{"ბაზარი", "აგრო"} << 105.0 << 40.0;
        // Both boxes must match: number 7 alone would also give the 100 debt. The unpaid row adds
        // 0 to the paid total although its column is NULL.
        QTest::newRow("name and number") << true << "ბ"
                                         << "7" << QStringList{"ბაზარი"} << 5.0 << 0.0;
        QTest::newRow("clients") << false << ""
                                 << "" << QStringList{"ანა", "ნიკა"} << 30.7 << 0.2;
        QTest::newRow("client number") << false << ""
                                       << "7" << QStringList{"ანა"} << 0.2 << 0.2;
    }
    void listAndTotals() {
        QFETCH(bool, supplier);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QStringList, listed);
        QFETCH(double, debt);
        QFETCH(double, paid);
        // One filter feeds both the list and the totals, so they must agree on the rows they
        // cover.
        const debts::Filter f = debts::Filter::fromBoxes(supplier, name, number);
        const std::vector<debts::Debt> rows = debts::list(*d, f);
        QCOMPARE(names(rows), listed);
        for (const debts::Debt& r : rows)
            QCOMPARE(r.whois, supplier ? receiving::supplierDebtor : billing::clientDebtor);
        const debts::Totals t = debts::totals(*d, f);
        QCOMPARE(t.debt, debt);
        QCOMPARE(t.paid, paid);
    }

    void rowValuesAndPages() {
        // Four supplier debts with three rows to a page give one full page and one row left over.
        const debts::Filter all = debts::Filter::fromBoxes(true, QString(), QString());
        const std::vector<debts::Debt> first = debts::list(*d, all, {0, 3});
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(names(first), (QStringList{"ბაზარი", "-", "აგროსერვისი"}));
        // The next page starts below the id of the last row shown, not at a row offset; the first
        // page passed 0 for no such id.
        const std::vector<debts::Debt> rest = debts::list(*d, all, {first.back().id, 3});
        QCOMPARE(names(rest), QStringList{"აგრო"});
        const debts::Debt& agro = rest.front();
        QCOMPARE(agro.nisia, 100.0);
        QCOMPARE(agro.shettanxa, 40.0);
        QCOMPARE(agro.usernum, QStringLiteral("7"));
        QCOMPARE(agro.tarigi, QDate(2026, 12, 1));
        QCOMPARE(first[1].shettanxa, 0.0); // none paid yet
    }

    // The newest supplier debt is the one of 5, so 105.3 - 5 = 100.3 stays. A second removal
    // reports false and does not throw.
    void removeOnce() {
        const debts::Filter all = debts::Filter::fromBoxes(true, QString(), QString());
        const int id = debts::list(*d, all).front().id;
        QVERIFY(debts::remove(*d, id));
        QVERIFY(!debts::remove(*d, id));
        QCOMPARE(debts::totals(*d, all).debt, 100.3);
        QCOMPARE(int(debts::list(*d, all).size()), 3);
    }

    // The paid amount is typed over, not added; either decimal mark; four decimals.
    void paidAmount_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("full stop") << QLocale::c();
        QTest::newRow("comma") << QLocale(QLocale::German, QLocale::Germany);
    }
    void paidAmount() {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        // The default locale is process-wide, and a failing QCOMPARE leaves the function early, so
        // a guard puts it back for the tests that follow.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        const debts::Filter all = debts::Filter::fromBoxes(true, QString(), QString());
        const int id = debts::list(*d, all).front().id; // ბაზარი, 5

        // Each text is tried under both locales: the comma and the full stop must work whatever
        // the locale's own mark is.
        QCOMPARE(debts::setPaid(*d, id, QStringLiteral("4,5")), 4.5);
        QCOMPARE(debts::setPaid(*d, id, QStringLiteral(" 2.25 ")), 2.25);
        QCOMPARE(paidOf(id), 2.25);
        // 40 + 0.1 + 2.25; had the amounts been added up, the row would hold 6.75.
        QCOMPARE(debts::totals(*d, all).paid, 42.35);
        // The fifth decimal is gone from the returned value and from the total below: 40 + 0.1 +
        // 0.1234 = 40.2234.
        QCOMPARE(debts::setPaid(*d, id, QStringLiteral("0.12345")), 0.1234);
        QCOMPARE(debts::totals(*d, all).paid, 40.2234);
    }

    void refusedPaidAmounts() {
        const debts::Filter all = debts::Filter::fromBoxes(true, QString(), QString());
        const int id = debts::list(*d, all).back().id; // აგრო, 40 paid
        // An empty text is refused and does not clear the amount. A blank inside the number is
        // refused too, although blanks around it are accepted, and so is "inf", which some parsers
        // take for a number.
        for (const QString& typed :
             {QStringLiteral("abc"), QStringLiteral(""), QStringLiteral("1.2.3"),
              QStringLiteral("1 000"), QStringLiteral("inf")}) {
            QCOMPARE(test::errorOf([&] { debts::setPaid(*d, id, typed); }), debts::paidNotANumber);
            QCOMPARE(paidOf(id), 40.0);
        }
        // The same call now fails for another reason: the text is a good number, but the debt is
        // gone.
        QVERIFY(debts::remove(*d, id));
        QCOMPARE(test::errorOf([&] { debts::setPaid(*d, id, QStringLiteral("10")); }),
                 debts::debtGone);
        // The check above compares the message; this one makes sure that the exception can be
        // caught as debts::Refused.
        try {
            debts::setPaid(*d, id, QStringLiteral("10"));
            QFAIL("a gone debt took a paid amount");
        } catch (const debts::Refused&) {
        }
        // Six rows less the removed one: a paid amount for a gone debt must not create a row.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM nisiebi")), 5);
    }
};

VELMORA_DB_TEST_MAIN(TestDebts)
#include "tst_debts.moc"
