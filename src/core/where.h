#pragma once

#include "dates.h"
#include "db/dialect.h"
#include "db/query.h"
#include "reports.h"

#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

// The filters of the back office's lists, written once for the reports and the debts.
namespace velmora::reports {

// The WHERE conditions of a report with the values they bind. A pattern of "%" signs alone
// adds no condition: it matches every row, NULLs included, and leaves the indexes usable.
class Where {
public:
    explicit Where(const db::Dialect& d) : d_(d) {}

    // An integer column against a pattern: nothing for "%", equality for a plain number
    // (so the column's index serves), the decimal text's LIKE otherwise.
    void integer(const QString& column, const QString& param, const QString& pattern) {
        if (matchesAll(pattern))
            return;
        bool ok = false;
        const int value = pattern.toInt(&ok);
        if (ok && QString::number(value) == pattern) {
            conditions_ << QStringLiteral("%1 = :%2").arg(column, param);
            values_.emplace_back(param, value);
            return;
        }
        conditions_ << d_.intLike(column, u':' + param);
        values_.emplace_back(param, pattern);
    }

    // A text column against a LIKE pattern: nothing for "%" (or "%%"), so rows with a NULL
    // match too.
    void text(const QString& column, const QString& param, const QString& pattern) {
        if (matchesAll(pattern))
            return;
        conditions_ << d_.textLike(column, u':' + param);
        values_.emplace_back(param, pattern.isNull() ? QStringLiteral("") : pattern);
    }

    // A column equal to a value.
    void equals(const QString& column, const QString& param, const QVariant& value) {
        conditions_ << QStringLiteral("%1 = :%2").arg(column, param);
        values_.emplace_back(param, value);
    }

    // column in [first 00:00, day after last 00:00); `indexed` false keeps the query from
    // the column's index (see Dialect::unindexed).
    void days(const QString& column, const QString& param, const QDate& first, const QDate& last,
              bool indexed = true) {
        conditions_ << QStringLiteral("%1 >= :%2a AND %1 < :%2b")
                           .arg(indexed ? column : d_.unindexed(column), param);
        values_.emplace_back(param + u'a', dates::toSql(first));
        values_.emplace_back(param + u'b', dates::toSql(last.addDays(1)));
    }

    // Keys from `first` to `last`, both included.
    void keys(const QString& column, int first, int last) {
        conditions_ << QStringLiteral("%1 >= :keyFirst AND %1 <= :keyLast").arg(column);
        values_.emplace_back(QStringLiteral("keyFirst"), first);
        values_.emplace_back(QStringLiteral("keyLast"), last);
    }

    // Rows after key `after` in ascending (or descending) key order.
    void after(const QString& column, int after, bool descending = false) {
        if (after <= 0)
            return;
        conditions_ << QStringLiteral("%1 %2 :after").arg(column, descending ? u"<" : u">");
        values_.emplace_back(QStringLiteral("after"), after);
    }

    QString sql() const {
        return conditions_.isEmpty() ? QStringLiteral("1 = 1")
                                     : conditions_.join(QStringLiteral(" AND "));
    }

    void bind(db::Query& q) const {
        for (const auto& [name, value] : values_)
            q.bind(name, value);
    }

    // Whether a pattern is "%" signs alone, which matches anything.
    static bool matchesAll(const QString& pattern) {
        return !pattern.isEmpty() &&
               std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c == u'%'; });
    }

private:
    const db::Dialect& d_;
    QStringList conditions_;
    std::vector<std::pair<QString, QVariant>> values_;
};

// " LIMIT n" for a page of at most n rows, nothing for a page without a limit.
inline QString limitSql(const Page& page) {
    return page.limit > 0 ? QStringLiteral(" LIMIT %1").arg(page.limit) : QString();
}

} // namespace velmora::reports
