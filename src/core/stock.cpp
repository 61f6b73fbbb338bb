#include "stock.h"

#include "db/query.h"

namespace velmora::stock {

namespace {

const QString selectDishes =
    QStringLiteral("SELECT ID, Dasaxeleba, asagebi, gasayidi, tipi, Field1, raodenoba, "
                   "momwodebeli, prioriteti FROM kerdzebi");

Dish readDish(const db::Query& q) {
    Dish d;
    d.id = q.integer(0);
    d.dasaxeleba = q.text(1);
    d.asagebi = q.number(2);
    d.gasayidi = q.number(3);
    d.tipi = q.text(4);
    d.field1 = q.text(5);
    d.raodenoba = q.number(6);
    d.momwodebeli = q.text(7);
    d.prioriteti = q.integer(8);
    return d;
}

} // namespace

std::vector<Dish> allByType(db::Db& db) {
    db::Query q(db, selectDishes + QStringLiteral(" ORDER BY tipi, ID"));
    std::vector<Dish> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readDish(q));
    return rows;
}

std::optional<Dish> find(db::Db& db, int id) {
    db::Query q(db, selectDishes + QStringLiteral(" WHERE ID = :ID"));
    q.bind(QStringLiteral("ID"), id).exec();
    if (!q.hasRow())
        return std::nullopt;
    return readDish(q);
}

std::vector<Dish> filter(db::Db& db, const QString& name, const QString& type) {
    const db::Dialect& d = db.dialect();
    db::Query q(db, selectDishes +
                        QStringLiteral(" WHERE %1 AND %2 ORDER BY ID")
                            .arg(d.textLike(QStringLiteral("Dasaxeleba"), QStringLiteral(":das")),
                                 d.textLike(QStringLiteral("tipi"), QStringLiteral(":tp"))));
    q.bindText(QStringLiteral("das"), name).bindText(QStringLiteral("tp"), type);
    std::vector<Dish> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readDish(q));
    return rows;
}

QStringList types(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT tipi FROM kerdzebi GROUP BY tipi ORDER BY tipi"));
    QStringList found;
    for (q.exec(); q.hasRow(); q.next())
        found << q.text(0);
    return found;
}

bool adjust(db::Transaction& tx, int id, double delta) {
    db::Query q(tx.db(),
                QStringLiteral("UPDATE kerdzebi SET raodenoba = COALESCE(raodenoba, 0) + :D "
                               "WHERE ID = :ID"));
    q.bind(QStringLiteral("D"), delta).bind(QStringLiteral("ID"), id).exec();
    return q.numRowsAffected() > 0;
}

} // namespace velmora::stock
