#include "debts.h"

#include "billing.h"
#include "db/query.h"
#include "filter.h"
#include "numbers.h"
#include "receiving.h"

#include <QStringList>

namespace velmora::debts {

namespace {

// A pattern of "%" signs alone matches anything.
bool matchesAll(const QString& pattern) {
    if (pattern.isEmpty())
        return false;
    for (QChar c : pattern)
        if (c != u'%')
            return false;
    return true;
}

QString nonNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// The conditions of a filter, with the values they bind.
struct Conditions {
    QStringList sql;
    std::vector<std::pair<QString, QVariant>> values;

    QString where() const {
        return sql.isEmpty() ? QStringLiteral("1 = 1") : sql.join(QStringLiteral(" AND "));
    }
    void bind(db::Query& q) const {
        for (const auto& [name, value] : values)
            q.bind(name, value);
    }
};

Conditions conditions(db::Db& db, const Filter& f) {
    const db::Dialect& d = db.dialect();
    Conditions c;
    if (!matchesAll(f.kind)) {
        c.sql << QStringLiteral("whois = :W");
        c.values.emplace_back(QStringLiteral("W"), nonNull(f.kind));
    }
    if (!matchesAll(f.name)) {
        c.sql << d.textLike(QStringLiteral("FN"), QStringLiteral(":FN"));
        c.values.emplace_back(QStringLiteral("FN"), nonNull(f.name));
    }
    if (!matchesAll(f.number)) {
        c.sql << d.textLike(QStringLiteral("USERNUM"), QStringLiteral(":US"));
        c.values.emplace_back(QStringLiteral("US"), nonNull(f.number));
    }
    return c;
}

} // namespace

Filter Filter::fromBoxes(bool supplier, const QString& name, const QString& number) {
    return Filter{supplier ? receiving::supplierDebtor : billing::clientDebtor,
                  ifisstring(name) + u'%', ifisstring(number)};
}

std::vector<Debt> list(db::Db& db, const Filter& f, reports::Page page) {
    Conditions c = conditions(db, f);
    if (page.after > 0) {
        c.sql << QStringLiteral("ID < :after");
        c.values.emplace_back(QStringLiteral("after"), page.after);
    }
    const QString limit = page.limit > 0 ? QStringLiteral(" LIMIT %1").arg(page.limit) : QString();
    db::Query q(db, QStringLiteral("SELECT ID, FN, whois, nisia, shettanxa, USERNUM, tarigi "
                                   "FROM nisiebi WHERE %1 ORDER BY ID DESC%2")
                        .arg(c.where(), limit));
    c.bind(q);
    q.raw().setForwardOnly(true);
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
    const Conditions c = conditions(db, f);
    // Grouped by amount, so the sums are taken on whole ten-thousandths, however many rows.
    db::Query q(db, QStringLiteral("SELECT nisia, shettanxa, COUNT(*) FROM nisiebi WHERE %1 "
                                   "GROUP BY nisia, shettanxa")
                        .arg(c.where()));
    c.bind(q);
    qint64 debt = 0;
    qint64 paid = 0;
    for (q.exec(); q.hasRow(); q.next()) {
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
    const double value = numbers::parseTyped(typed, &ok);
    if (!ok)
        throw Refused(paidNotANumber);
    const double paid = numbers::cur(value);
    db::Query q(db, QStringLiteral("UPDATE nisiebi SET shettanxa = :P WHERE ID = :ID"));
    q.bind(QStringLiteral("P"), paid).bind(QStringLiteral("ID"), id).exec();
    if (q.numRowsAffected() <= 0)
        throw Refused(debtGone);
    return paid;
}

} // namespace velmora::debts
