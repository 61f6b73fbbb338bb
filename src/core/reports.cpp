#include "reports.h"

#include "billing.h"
#include "calculated.h"
#include "dates.h"
#include "db/query.h"
#include "filter.h"
#include "numbers.h"

#include <QStringList>
#include <map>
#include <utility>

namespace velmora::reports {

namespace {

const QString any = QStringLiteral("%");

// The WHERE conditions of a report with the values they bind.
class Where {
public:
    explicit Where(const db::Dialect& d) : d_(d) {}

    // An integer column against a pattern: nothing for "%", equality for a plain number
    // (so the column's index serves), the decimal text's LIKE otherwise.
    void integer(const QString& column, const QString& param, const QString& pattern) {
        if (pattern == any)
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

    void text(const QString& column, const QString& param, const QString& pattern) {
        if (pattern == any)
            return;
        conditions_ << d_.textLike(column, u':' + param);
        values_.emplace_back(param, pattern);
    }

    // column in [first 00:00, day after last 00:00)
    void days(const QString& column, const QString& param, const QDate& first, const QDate& last) {
        conditions_ << QStringLiteral("%1 >= :%2a AND %1 < :%2b").arg(column, param);
        values_.emplace_back(param + u'a', dates::toSql(first));
        values_.emplace_back(param + u'b', dates::toSql(last.addDays(1)));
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

private:
    const db::Dialect& d_;
    QStringList conditions_;
    std::vector<std::pair<QString, QVariant>> values_;
};

// `prefix` qualifies the columns of Shekvetebi ("s." when it is joined).
Where salesWhere(db::Db& db, const SalesFilter& f, const QString& prefix = QString()) {
    Where w(db.dialect());
    w.integer(prefix + QStringLiteral("USERNUM"), QStringLiteral("USR"), f.usernum);
    w.text(prefix + QStringLiteral("OFFICIANT"), QStringLiteral("OF"), f.waiter);
    w.integer(prefix + QStringLiteral("TableNum"), QStringLiteral("TB"), f.table);
    w.days(prefix + QStringLiteral("Tarigi"), QStringLiteral("D"), f.first, f.last);
    w.text(prefix + QStringLiteral("Kerdzi_DAS"), QStringLiteral("das"), f.dish);
    return w;
}

QString limitSql(const Page& page) {
    return page.limit > 0 ? QStringLiteral(" LIMIT %1").arg(page.limit) : QString();
}

QString trimmedOrAny(const QString& typed) {
    const QString t = typed.trimmed();
    return t.isEmpty() ? any : t;
}

qint64 tt(double x) {
    return numbers::tenThousandths(x);
}

} // namespace

SalesFilter SalesFilter::fromBoxes(const QString& usernum, const QString& waiter,
                                   const QString& table, const QString& dish, const QDate& first,
                                   const QDate& last) {
    return SalesFilter{ifisstring(usernum), ifisstring(waiter), ifisstring(table),
                       ifisstring(dish), first, last};
}

std::vector<SalesLine> salesLines(db::Db& db, const SalesFilter& filter, Page page) {
    Where w = salesWhere(db, filter, QStringLiteral("s."));
    w.after(QStringLiteral("s.ID"), page.after);
    db::Query q(db, QStringLiteral(
                        "SELECT s.ID, s.USERNUM, s.Kerdzi_DAS, s.OFFICIANT, s.TableNum, "
                        "k.raodenoba, s.Raodenoba, s.AFASI, s.GFASI, s.momsaxureoba, s.Tarigi, "
                        "s.STATUSI FROM Shekvetebi s LEFT JOIN kerdzebi k ON k.ID = s.Kerdzi_N "
                        "WHERE %1 ORDER BY s.ID%2")
                        .arg(w.sql(), limitSql(page)));
    w.bind(q);
    // Read front to back: the driver need not keep the rows it has handed out.
    q.raw().setForwardOnly(true);
    std::vector<SalesLine> rows;
    for (q.exec(); q.hasRow(); q.next()) {
        SalesLine l;
        l.id = q.integer(0);
        l.usernum = q.integer(1);
        l.kerdziDas = q.text(2);
        l.officiant = q.text(3);
        l.tableNum = q.integer(4);
        l.nashti = q.number(5);
        l.raodenoba = q.number(6);
        l.afasi = q.number(7);
        l.gfasi = q.number(8);
        l.momsaxureoba = q.number(9);
        l.tarigi = q.dateTime(10);
        l.statusi = q.integer(11);
        l.assulfasi = calc::lineValue(l.raodenoba, l.afasi);
        l.sulfasi = calc::salesLineValue(l.raodenoba, l.gfasi, l.momsaxureoba);
        rows.push_back(l);
    }
    return rows;
}

double SalesTotals::service() const {
    return numbers::fromTenThousandths(tt(sulgfasi) - tt(sulgf));
}

double SalesTotals::cash() const {
    return numbers::fromTenThousandths(tt(sulgfasi) - tt(consignment));
}

SalesTotals salesTotals(db::Db& db, const SalesFilter& filter) {
    const Where w = salesWhere(db, filter);
    SalesTotals t;

    // The lines come grouped by their values, so the sums are taken exactly on four-decimal
    // line values, however many lines there are.
    {
        db::Query q(db, QStringLiteral("SELECT Raodenoba, AFASI, GFASI, momsaxureoba, COUNT(*) "
                                       "FROM Shekvetebi WHERE %1 "
                                       "GROUP BY Raodenoba, AFASI, GFASI, momsaxureoba")
                            .arg(w.sql()));
        w.bind(q);
        qint64 quantity = 0;
        qint64 cost = 0;
        std::map<double, qint64> salesByPercent;
        for (q.exec(); q.hasRow(); q.next()) {
            const double r = q.number(0);
            const qint64 n = q.integer(4);
            quantity += tt(r) * n;
            cost += tt(numbers::curProduct(r, q.number(1))) * n;
            salesByPercent[q.number(3)] += tt(numbers::curProduct(r, q.number(2))) * n;
        }
        qint64 sales = 0;
        double withService = 0;
        for (const auto& [percent, amount] : salesByPercent) {
            sales += amount;
            withService = numbers::plus(
                withService, numbers::plusPercent(numbers::fromTenThousandths(amount), percent));
        }
        t.sulraodenoba = numbers::fromTenThousandths(quantity);
        t.sulafasi = numbers::fromTenThousandths(cost);
        t.sulgf = numbers::fromTenThousandths(sales);
        t.sulgfasi = numbers::cur(withService);
    }
    {
        db::Query q(db, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM Shekvetebi WHERE %1")
                            .arg(w.sql()));
        w.bind(q);
        t.tables = q.exec().integer(0);
    }
    {
        // The first client debt of each matching order number, dated in the range or on the
        // day after it.
        db::Query q(db, QStringLiteral(
                            "SELECT nisia, COUNT(*) FROM nisiebi WHERE ID IN ("
                            "SELECT MIN(ID) FROM nisiebi WHERE whois = :W "
                            "AND tarigi >= :NA AND tarigi < :NB AND USERNUM IN ("
                            "SELECT CAST(USERNUM AS VARCHAR(20)) FROM Shekvetebi WHERE %1) "
                            "GROUP BY USERNUM) GROUP BY nisia")
                            .arg(w.sql()));
        w.bind(q);
        q.bindText(QStringLiteral("W"), billing::clientDebtor)
            .bindDate(QStringLiteral("NA"), filter.first)
            .bindDate(QStringLiteral("NB"), filter.last.addDays(2));
        qint64 debts = 0;
        for (q.exec(); q.hasRow(); q.next())
            debts += tt(q.number(0)) * q.integer(1);
        t.consignment = numbers::fromTenThousandths(debts);
    }
    return t;
}

ReceiptsFilter ReceiptsFilter::fromBoxes(const QString& sn, const QString& fn, const QString& sab,
                                         const QDate& first, const QDate& last) {
    return ReceiptsFilter{trimmedOrAny(sn), trimmedOrAny(fn), trimmedOrAny(sab), first, last};
}

namespace {

Where receiptsWhere(db::Db& db, const ReceiptsFilter& f) {
    Where w(db.dialect());
    w.days(QStringLiteral("tarigi"), QStringLiteral("D"), f.first, f.last);
    w.text(QStringLiteral("momwSN"), QStringLiteral("SN"), f.sn);
    w.text(QStringLiteral("momwFN"), QStringLiteral("FN"), f.fn);
    w.text(QStringLiteral("sab_n"), QStringLiteral("Sab"), f.sab);
    return w;
}

} // namespace

std::vector<ReceiptLine> receipts(db::Db& db, const ReceiptsFilter& filter, Page page) {
    Where w = receiptsWhere(db, filter);
    w.after(QStringLiteral("ID"), page.after, true);
    db::Query q(db, QStringLiteral("SELECT ID, Dasaxeleba, raodenoba, asagebi, gasayidi, momwSN, "
                                   "momwFN, sab_n, tarigi FROM migeba WHERE %1 ORDER BY ID DESC%2")
                        .arg(w.sql(), limitSql(page)));
    w.bind(q);
    q.raw().setForwardOnly(true);
    std::vector<ReceiptLine> rows;
    for (q.exec(); q.hasRow(); q.next()) {
        ReceiptLine r;
        r.id = q.integer(0);
        r.dasaxeleba = q.text(1);
        r.raodenoba = q.number(2);
        r.asagebi = q.number(3);
        r.gasayidi = q.number(4);
        r.momwSN = q.text(5);
        r.momwFN = q.text(6);
        r.sabN = q.text(7);
        r.tarigi = q.dateTime(8).date();
        r.sasa = calc::lineValue(r.asagebi, r.raodenoba);
        r.sgasa = calc::lineValue(r.gasayidi, r.raodenoba);
        rows.push_back(r);
    }
    return rows;
}

ReceiptTotals receiptTotals(db::Db& db, const ReceiptsFilter& filter) {
    const Where w = receiptsWhere(db, filter);
    db::Query q(db, QStringLiteral("SELECT raodenoba, asagebi, gasayidi, COUNT(*) FROM migeba "
                                   "WHERE %1 GROUP BY raodenoba, asagebi, gasayidi")
                        .arg(w.sql()));
    w.bind(q);
    qint64 purchase = 0;
    qint64 sale = 0;
    for (q.exec(); q.hasRow(); q.next()) {
        const qint64 n = q.integer(3);
        purchase += tt(numbers::curProduct(q.number(0), q.number(1))) * n;
        sale += tt(numbers::curProduct(q.number(0), q.number(2))) * n;
    }
    return {numbers::fromTenThousandths(purchase), numbers::fromTenThousandths(sale)};
}

std::vector<Deletion> deletions(db::Db& db, const QString& table, const QString& usernum,
                                const QDate& first, const QDate& last, Page page) {
    Where w(db.dialect());
    w.integer(QStringLiteral("MAGIDA"), QStringLiteral("MGD"), table);
    w.integer(QStringLiteral("SHEKVETISN"), QStringLiteral("SHN"), usernum);
    w.days(QStringLiteral("TARIGI"), QStringLiteral("D"), first, last);
    w.after(QStringLiteral("ID"), page.after);
    db::Query q(db, QStringLiteral("SELECT ID, KERid, das, RAODENOBA, RAQNA, MAGIDA, SHEKVETISN, "
                                   "TARIGI FROM DELS WHERE %1 ORDER BY ID%2")
                        .arg(w.sql(), limitSql(page)));
    w.bind(q);
    std::vector<Deletion> rows;
    for (q.exec(); q.hasRow(); q.next()) {
        Deletion d;
        d.id = q.integer(0);
        d.kerId = q.integer(1);
        d.das = q.text(2);
        d.raodenoba = q.number(3);
        d.raqna = q.text(4);
        d.magida = q.integer(5);
        d.shekvetisN = q.integer(6);
        d.tarigi = q.dateTime(7);
        rows.push_back(d);
    }
    return rows;
}

} // namespace velmora::reports
