#include "reports.h"

#include "billing.h"
#include "calculated.h"
#include "dates.h"
#include "db/query.h"
#include "filter.h"
#include "numbers.h"
#include "where.h"

#include <QSet>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>

namespace velmora::reports {

namespace {

const QString any = QStringLiteral("%");

// `prefix` qualifies the columns of Shekvetebi ("s." when it is joined).
Where salesWhere(db::Db& db, const SalesFilter& f, const QString& prefix = QString(),
                 bool dateIndexed = true) {
    Where w(db.dialect());
    w.integer(prefix + QStringLiteral("USERNUM"), QStringLiteral("USR"), f.usernum);
    w.text(prefix + QStringLiteral("OFFICIANT"), QStringLiteral("OF"), f.waiter);
    w.integer(prefix + QStringLiteral("TableNum"), QStringLiteral("TB"), f.table);
    w.days(prefix + QStringLiteral("Tarigi"), QStringLiteral("D"), f.first, f.last, dateIndexed);
    w.text(prefix + QStringLiteral("Kerdzi_DAS"), QStringLiteral("das"), f.dish);
    return w;
}

// Where a period's lines lie in the key order. Keys grow with time, so the lines of a period
// lie close together, and the keys of its first and its last day, found with two steps in
// the date index, tell about how many lines it has.
struct Span {
    bool empty = true;
    int first = 0;     // a key of the period's first day
    int last = 0;      // a key of its last day
    int tableLast = 0; // the table's last key
    // A period of a large part of the table: its lines are better read whole, in the order
    // of another index or of the key, than looked up one by one through the date index.
    bool wide() const { return !empty && (qint64(last) - first + 1) * 10 > tableLast; }
};

// The span of the rows of `table` whose date `column` is within the days.
Span span(db::Db& db, const QString& table, const QString& column, const QDate& first,
          const QDate& last) {
    Where w(db.dialect());
    w.days(column, QStringLiteral("D"), first, last);
    db::Query q(db, QStringLiteral("SELECT (SELECT ID FROM %2 WHERE %1 ORDER BY %3 LIMIT 1), "
                                   "(SELECT ID FROM %2 WHERE %1 ORDER BY %3 DESC LIMIT 1), "
                                   "(SELECT MAX(ID) FROM %2)")
                        .arg(w.sql(), table, column));
    w.bind(q);
    q.exec();
    Span s;
    s.empty = q.value(0).isNull();
    s.first = q.integer(0);
    s.last = q.integer(1);
    s.tableLast = q.integer(2);
    return s;
}

// The smallest and the largest key of the rows of `table` whose date `column` is within the
// days (other filters aside), from the date index alone; nothing when there are none.
std::optional<std::pair<int, int>> keys(db::Db& db, const QString& table, const QString& column,
                                        const QDate& first, const QDate& last) {
    Where w(db.dialect());
    w.days(column, QStringLiteral("D"), first, last);
    // ID + 0: an aggregate of the key itself would tempt the planner to walk the key order
    // until it meets the period.
    db::Query q(
        db, QStringLiteral("SELECT MIN(ID + 0), MAX(ID + 0) FROM %2 WHERE %1").arg(w.sql(), table));
    w.bind(q);
    q.exec();
    if (q.value(0).isNull())
        return std::nullopt;
    return std::pair{q.integer(0), q.integer(1)};
}

// The conditions of a page in key order of the rows of `table` dated within the days: a
// short period is read between its smallest and its largest key, a wide one from the start
// (in both cases in key order, not sorted out of the date index: the first page of a day at
// the start of two years is as quick as one of today). False when the period has no rows.
bool keyOrder(db::Db& db, Where& w, const QString& table, const QString& column,
              const QString& keyColumn, const QDate& first, const QDate& last) {
    const Span s = span(db, table, column, first, last);
    if (s.empty)
        return false;
    if (!s.wide()) {
        const auto k = keys(db, table, column, first, last);
        if (!k)
            return false;
        w.keys(keyColumn, k->first, k->second);
    }
    return true;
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
    return SalesFilter{
        ifisstring(usernum), ifisstring(waiter), ifisstring(table), ifisstring(dish), first, last};
}

std::vector<SalesLine> salesLines(db::Db& db, const SalesFilter& filter, Page page) {
    Where w = salesWhere(db, filter, QStringLiteral("s."), false);
    if (!keyOrder(db, w, QStringLiteral("Shekvetebi"), QStringLiteral("Tarigi"),
                  QStringLiteral("s.ID"), filter.first, filter.last))
        return {};
    w.after(QStringLiteral("s.ID"), page.after);
    db::Query q(
        db, QStringLiteral("SELECT s.ID, s.USERNUM, s.Kerdzi_DAS, s.OFFICIANT, s.TableNum, "
                           "k.raodenoba, s.Raodenoba, s.AFASI, s.GFASI, s.momsaxureoba, s.Tarigi, "
                           "s.STATUSI FROM Shekvetebi s LEFT JOIN kerdzebi k ON k.ID = s.Kerdzi_N "
                           "WHERE %1 ORDER BY s.ID%2")
                .arg(w.sql(), limitSql(page)));
    w.bind(q);
    // Read front to back: the driver need not keep the rows it has handed out.
    q.forwardOnly();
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
    SalesTotals t;
    const Span period =
        span(db, QStringLiteral("Shekvetebi"), QStringLiteral("Tarigi"), filter.first, filter.last);
    if (period.empty)
        return t;

    // The lines come grouped by their values, so the sums are taken exactly on four-decimal
    // line values, however many lines there are. A wide period without other filters is read
    // in the order of the index on the values and the date (no sorting of its lines, no look
    // at the table); anything else through the date index or the filters' own.
    {
        const bool onlyDays = Where::matchesAll(filter.usernum) &&
                              Where::matchesAll(filter.waiter) && Where::matchesAll(filter.table) &&
                              Where::matchesAll(filter.dish);
        const Where w = salesWhere(db, filter, QString(), !(onlyDays && period.wide()));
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
    // The matching order numbers, from the index on the date and the number: their count is
    // the number of tables served, and they pick the client debts below.
    QSet<QString> orderNumbers;
    {
        const Where w = salesWhere(db, filter);
        db::Query q(
            db, QStringLiteral("SELECT DISTINCT USERNUM FROM Shekvetebi WHERE %1").arg(w.sql()));
        w.bind(q);
        for (q.exec(); q.hasRow(); q.next())
            if (!q.value(0).isNull())
                orderNumbers.insert(QString::number(q.integer(0)));
        t.tables = int(orderNumbers.size());
    }
    {
        // The first client debt of each order number dated in the range or on the day after
        // it; it counts when its number is one of the matching orders' numbers (the number
        // kept as text, compared with the order number's decimal text).
        db::Query q(db, QStringLiteral("SELECT USERNUM, nisia FROM nisiebi WHERE ID IN ("
                                       "SELECT MIN(ID) FROM nisiebi WHERE whois = :W "
                                       "AND tarigi >= :NA AND tarigi < :NB GROUP BY USERNUM)"));
        q.bindText(QStringLiteral("W"), billing::clientDebtor)
            .bindDate(QStringLiteral("NA"), filter.first)
            .bindDate(QStringLiteral("NB"), filter.last.addDays(2));
        qint64 debts = 0;
        for (q.exec(); q.hasRow(); q.next())
            if (!q.value(0).isNull() && orderNumbers.contains(q.text(0)))
                debts += tt(q.number(1));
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
    q.forwardOnly();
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
    w.days(QStringLiteral("TARIGI"), QStringLiteral("D"), first, last, false);
    if (!keyOrder(db, w, QStringLiteral("DELS"), QStringLiteral("TARIGI"), QStringLiteral("ID"),
                  first, last))
        return {};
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
