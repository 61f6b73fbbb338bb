#include "receiving.h"

#include "dates.h"
#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "filter.h"
#include "numbers.h"

#include <optional>

namespace velmora::receiving {

namespace {

const QString receiptColumns =
    QStringLiteral("ID, ID_DAS, Dasaxeleba, asagebi, gasayidi, raodenoba, tipi, momwSN, momwFN, "
                   "sab_n, tarigi");

Receipt readReceipt(const db::Query& q) {
    Receipt r;
    r.id = q.integer(0);
    r.idDas = q.integer(1);
    r.dasaxeleba = q.text(2);
    r.asagebi = q.number(3);
    r.gasayidi = q.number(4);
    r.raodenoba = q.number(5);
    r.tipi = q.text(6);
    r.momwSN = q.text(7);
    r.momwFN = q.text(8);
    r.sabN = q.text(9);
    r.tarigi = q.dateTime(10).date();
    return r;
}

// The purchase value of the filter's receipts: each line's quantity × price at four decimals,
// summed on whole ten-thousandths.
double purchaseValue(db::Db& db, const DayFilter& filter) {
    return dayTotals(db, filter).purchase;
}

// The supplier debts of one document of one supplier on one day, oldest first.
std::vector<int> supplierDebts(db::Db& db, const QString& supplier, const QString& document,
                               const QDate& day) {
    const db::Dialect& d = db.dialect();
    db::Query q(db, QStringLiteral("SELECT ID FROM nisiebi WHERE %1 AND %2 AND whois = :W "
                                   "AND tarigi >= :ST AND tarigi <= :EN ORDER BY ID%3")
                        .arg(d.textLike(QStringLiteral("FN"), QStringLiteral(":FN")),
                             d.textLike(QStringLiteral("USERNUM"), QStringLiteral(":US")),
                             d.forUpdate()));
    q.bindText(QStringLiteral("FN"), supplier)
        .bindText(QStringLiteral("US"), document)
        .bindText(QStringLiteral("W"), supplierDebtor)
        .bindDate(QStringLiteral("ST"), day)
        .bindDate(QStringLiteral("EN"), day);
    std::vector<int> ids;
    for (q.exec(); q.hasRow(); q.next())
        ids.push_back(q.integer(0));
    return ids;
}

void setDebt(db::Db& db, int id, double amount) {
    db::Query(db, QStringLiteral("UPDATE nisiebi SET nisia = :N WHERE ID = :ID"))
        .bind(QStringLiteral("N"), amount)
        .bind(QStringLiteral("ID"), id)
        .exec();
}

QString orDefault(const QString& typed, const QString& fallback) {
    return typed.isEmpty() ? fallback : typed;
}

QString emptyAsAny(const QString& typed) {
    return typed.isEmpty() ? QStringLiteral("%") : typed;
}

} // namespace

std::vector<stock::Dish> stockList(db::Db& db, const QString& name, const QString& type,
                                   const QString& supplier) {
    const db::Dialect& d = db.dialect();
    db::Query q(db, stock::selectDishes() +
                        QStringLiteral(" WHERE %1 AND %2 AND %3 ORDER BY ID")
                            .arg(d.textLike(QStringLiteral("Dasaxeleba"), QStringLiteral(":das")),
                                 d.textLike(QStringLiteral("tipi"), QStringLiteral(":tp")),
                                 d.textLike(QStringLiteral("COALESCE(momwodebeli, '')"),
                                            QStringLiteral(":mom"))));
    q.bindText(QStringLiteral("das"), name)
        .bindText(QStringLiteral("tp"), type)
        .bindText(QStringLiteral("mom"), supplier);
    // Read once, front to back: the driver need not keep the rows it has handed out.
    q.forwardOnly();
    std::vector<stock::Dish> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(stock::readDish(q));
    return rows;
}

QStringList suppliers(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT momwodebeli FROM kerdzebi WHERE momwodebeli IS NOT NULL "
                                   "GROUP BY momwodebeli ORDER BY momwodebeli"));
    QStringList found;
    for (q.exec(); q.hasRow(); q.next())
        found << q.text(0);
    return found;
}

DayFilter DayFilter::fromBoxes(const QDate& day, const QString& sn, const QString& fn,
                               const QString& sab) {
    return DayFilter{day, emptyAsAny(sn), emptyAsAny(fn), emptyAsAny(sab)};
}

std::vector<Receipt> dayReceipts(db::Db& db, const DayFilter& filter) {
    const db::Dialect& d = db.dialect();
    db::Query q(db, QStringLiteral("SELECT %1 FROM migeba WHERE tarigi = :DT AND %2 AND %3 AND %4 "
                                   "ORDER BY ID DESC")
                        .arg(receiptColumns,
                             d.textLike(QStringLiteral("momwSN"), QStringLiteral(":SN")),
                             d.textLike(QStringLiteral("momwFN"), QStringLiteral(":FN")),
                             d.textLike(QStringLiteral("sab_n"), QStringLiteral(":Sab"))));
    q.bindDate(QStringLiteral("DT"), filter.day)
        .bindText(QStringLiteral("SN"), filter.sn)
        .bindText(QStringLiteral("FN"), filter.fn)
        .bindText(QStringLiteral("Sab"), filter.sab);
    std::vector<Receipt> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readReceipt(q));
    return rows;
}

Totals dayTotals(db::Db& db, const DayFilter& filter) {
    qint64 purchase = 0;
    qint64 sale = 0;
    for (const Receipt& r : dayReceipts(db, filter)) {
        purchase += numbers::tenThousandths(numbers::curProduct(r.raodenoba, r.asagebi));
        sale += numbers::tenThousandths(numbers::curProduct(r.raodenoba, r.gasayidi));
    }
    return {numbers::fromTenThousandths(purchase), numbers::fromTenThousandths(sale)};
}

Saved save(db::Db& db, const Entry& e) {
    if (e.quantity.isEmpty() || e.purchasePrice.isEmpty() || e.salePrice.isEmpty())
        return Saved::MissingField;
    if (e.consignment && (e.supplier == noSupplier || e.supplier.trimmed().isEmpty() ||
                          e.document.trimmed().isEmpty()))
        return Saved::ConsignmentWithoutSupplier;
    const double quantity = numbers::cur(numbers::typed(e.quantity));
    const double purchase = numbers::cur(numbers::typed(e.purchasePrice));
    const double sale = numbers::cur(numbers::typed(e.salePrice));
    const QString supplier = orDefault(e.supplier, noSupplier);
    // Every text is checked against each column it goes to before anything is written.
    const QString table = QStringLiteral("migeba");
    db::requireFits(table, QStringLiteral("momwSN"), e.supplierNumber, supplierNumberField);
    db::requireFits(table, QStringLiteral("momwFN"), supplier, supplierField);
    db::requireFits(QStringLiteral("kerdzebi"), QStringLiteral("momwodebeli"), supplier,
                    supplierField);
    db::requireFits(table, QStringLiteral("sab_n"), e.document, documentField);
    if (e.consignment) {
        db::requireFits(QStringLiteral("nisiebi"), QStringLiteral("FN"), e.supplier, supplierField);
        db::requireFits(QStringLiteral("nisiebi"), QStringLiteral("USERNUM"), e.document,
                        documentField + QStringLiteral(" (კონსიგნაციისას)"));
    }

    db::transact(db, [&](db::Transaction& tx) {
        const std::optional<stock::Dish> item = stock::lock(tx, e.itemId);
        if (!item)
            throw Error(itemGone);
        db::Query(db, QStringLiteral("INSERT INTO migeba (ID_DAS, Dasaxeleba, tipi, asagebi, "
                                     "gasayidi, raodenoba, momwSN, momwFN, sab_n, tarigi) VALUES "
                                     "(:ID, :D, :T, :A, :G, :R, :SN, :FN, :S, :DT)"))
            .bind(QStringLiteral("ID"), item->id)
            .bindText(QStringLiteral("D"), item->dasaxeleba)
            .bindText(QStringLiteral("T"), item->tipi)
            .bind(QStringLiteral("A"), purchase)
            .bind(QStringLiteral("G"), sale)
            .bind(QStringLiteral("R"), quantity)
            .bindText(QStringLiteral("SN"), orDefault(e.supplierNumber, noSupplierNumber))
            .bindText(QStringLiteral("FN"), supplier)
            .bindText(QStringLiteral("S"), orDefault(e.document, noDocument))
            .bindDate(QStringLiteral("DT"), e.day)
            .exec();
        db::Query(db, QStringLiteral("UPDATE kerdzebi SET asagebi = :A, gasayidi = :G, "
                                     "raodenoba = :R, momwodebeli = :M WHERE ID = :ID"))
            .bind(QStringLiteral("A"), purchase)
            .bind(QStringLiteral("G"), sale)
            .bind(QStringLiteral("R"), numbers::plus(item->raodenoba, quantity))
            .bindText(QStringLiteral("M"), supplier)
            .bind(QStringLiteral("ID"), item->id)
            .exec();
        if (!e.consignment)
            return;
        // The supplier and document are typed (checked above): the debt of the document is
        // the purchase value of its receipts of the day.
        const double owed = purchaseValue(
            db, DayFilter::fromBoxes(e.day, e.supplierNumber, e.supplier, e.document));
        const std::vector<int> debts = supplierDebts(db, e.supplier, e.document, e.day);
        if (!debts.empty()) {
            setDebt(db, debts.front(), owed);
            return;
        }
        db::Query(db, QStringLiteral("INSERT INTO nisiebi (FN, whois, USERNUM, tarigi, nisia) "
                                     "VALUES (:FN, :W, :U, :T, :N)"))
            .bindText(QStringLiteral("FN"), e.supplier)
            .bindText(QStringLiteral("W"), supplierDebtor)
            .bindText(QStringLiteral("U"), e.document)
            .bindDate(QStringLiteral("T"), e.day)
            .bind(QStringLiteral("N"), owed)
            .exec();
    });
    return Saved::Saved;
}

Deleted remove(db::Db& db, int receiptId) {
    return db::transact(db, [&](db::Transaction& tx) {
        Deleted deleted;
        db::Query q(db, QStringLiteral("SELECT %1 FROM migeba WHERE ID = :ID%2")
                            .arg(receiptColumns, db.dialect().forUpdate()));
        q.bind(QStringLiteral("ID"), receiptId).exec();
        if (!q.hasRow())
            return deleted;
        const Receipt r = readReceipt(q);
        deleted.found = true;
        deleted.momwFN = r.momwFN;
        deleted.sabN = r.sabN;

        stock::adjust(tx, r.idDas, -r.raodenoba);
        const std::vector<int> debts = supplierDebts(db, r.momwFN, r.sabN, r.tarigi);
        deleted.debtRows = int(debts.size());
        db::Query(db, QStringLiteral("DELETE FROM migeba WHERE ID = :ID"))
            .bind(QStringLiteral("ID"), r.id)
            .exec();
        if (debts.size() == 1)
            setDebt(db, debts.front(),
                    purchaseValue(db, DayFilter{r.tarigi, QStringLiteral("%"), r.momwFN, r.sabN}));
        return deleted;
    });
}

QString deletedMessage(const Deleted& deleted) {
    return QStringLiteral("%1 - %2 - %3").arg(deleted.debtRows).arg(deleted.momwFN, deleted.sabN);
}

} // namespace velmora::receiving
