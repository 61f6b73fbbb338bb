/*
 * Reads and edits the rows of nisiebi. A Filter becomes one WHERE clause in where(), which list()
 * and totals() share, so that the page shown and the sums below it select by the same conditions.
 * remove() and setPaid() change a single row by its ID and tell from the affected row count
 * whether it was still there.
 */
#include "debts.h"

#include "billing.h"
#include "filter.h"
#include "numbers.h"
#include "receiving.h"
#include "where.h"

namespace velmora::debts {

namespace {

// The Where holds both the condition text and its values, so a caller must put sql() into the
// query and then call bind() on that same query.
reports::Where where(db::Db& db, const Filter& f) {
    reports::Where w(db.dialect());
    if (!reports::Where::matchesAll(f.kind))
        w.equals(QStringLiteral("whois"), QStringLiteral("W"),
                 f.kind.isNull() ? QStringLiteral("") : f.kind);
    w.text(QStringLiteral("FN"), QStringLiteral("FN"), f.name);
    w.text(QStringLiteral("USERNUM"), QStringLiteral("US"), f.number);
    return w;
}

} // namespace

// A name typed as "Gio" gives the pattern "Gio%", while the number "15" stays "15" and so does not
// match 150.
Filter Filter::fromBoxes(bool supplier, const QString& name, const QString& number) {
    return Filter{supplier ? receiving::supplierDebtor : billing::clientDebtor,
                  ifisstring(name) + u'%', ifisstring(number)};
}

std::vector<Debt> list(db::Db& db, const Filter& f, reports::Page page) {
    reports::Where w = where(db, f);
    // The paging condition goes on this call's own copy of the filter. totals() builds one without
    // it and therefore sums all pages.
    w.after(QStringLiteral("ID"), page.after, true);
    db::Query q(db, QStringLiteral("SELECT ID, FN, whois, nisia, shettanxa, USERNUM, tarigi "
                                   "FROM nisiebi WHERE %1 ORDER BY ID DESC%2")
                        .arg(w.sql(), reports::limitSql(page)));
    w.bind(q);
    q.forwardOnly();
    std::vector<Debt> rows;
    for (q.exec(); q.hasRow(); q.next()) {
        Debt d;
        d.id = q.integer(0);
        d.fn = q.text(1);
        d.whois = q.text(2);
        d.nisia = q.number(3);
        d.shettanxa = q.number(4);
        d.usernum = q.text(5);
        d.tarigi = q.dateTime(6).date();
        rows.push_back(d);
    }
    return rows;
}

Totals totals(db::Db& db, const Filter& f) {
    const reports::Where w = where(db, f);
    // Grouped by amount, so the sums are taken on whole ten-thousandths, however many rows.
    db::Query q(db, QStringLiteral("SELECT nisia, shettanxa, COUNT(*) FROM nisiebi WHERE %1 "
                                   "GROUP BY nisia, shettanxa")
                        .arg(w.sql()));
    w.bind(q);
    qint64 debt = 0;
    qint64 paid = 0;
    for (q.exec(); q.hasRow(); q.next()) {
        // Three debts of 0.1 with nothing paid form one group: 1000 ten-thousandths times 3 gives
        // 3000, that is 0.3. With no matching rows the loop does not run and both sums stay 0.
        const qint64 n = q.integer(2);
        debt += numbers::tenThousandths(q.number(0)) * n;
        paid += numbers::tenThousandths(q.number(1)) * n;
    }
    return {numbers::fromTenThousandths(debt), numbers::fromTenThousandths(paid)};
}

bool remove(db::Db& db, int id) {
    db::Query q(db, QStringLiteral("DELETE FROM nisiebi WHERE ID = :ID"));
    q.bind(QStringLiteral("ID"), id).exec();
    return q.numRowsAffected() > 0;
}

double setPaid(db::Db& db, int id, const QString& typed) {
    bool ok = false;
    // Parsed before any query is made, so a refused text leaves the stored amount as it was.
    const double value = numbers::parseTyped(typed, &ok);
    if (!ok)
        throw Refused(paidNotANumber);
    const double paid = numbers::cur(value);
    db::Query q(db, QStringLiteral("UPDATE nisiebi SET shettanxa = :P WHERE ID = :ID"));
    q.bind(QStringLiteral("P"), paid).bind(QStringLiteral("ID"), id).exec();
    // A row count of -1, Qt's answer when the number is not known, is treated like 0.
    if (q.numRowsAffected() <= 0)
        throw Refused(debtGone);
    return paid;
}

} // namespace velmora::debts
