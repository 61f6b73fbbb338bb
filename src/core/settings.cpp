/*
 * Reads and changes the row of Parametres with the lowest ID. Reads share one column list and
 * readRow(); writes go through updateRow(), which works inside the caller's transaction and leaves
 * the commit to save() or resetOrderCounter().
 */
#include "settings.h"

#include "db/query.h"
#include "db/transaction.h"
#include "numbers.h"
#include "orders.h"

#include <QRegularExpression>

#include <cmath>

namespace velmora::settings {

namespace {

const QString selectRows =
    QStringLiteral("SELECT ID, Tables, inctb, momsaxureoba, dawesebuleba, COMMAND, ANSWER "
                   "FROM Parametres ORDER BY ID");

Settings readRow(const db::Query& q) {
    Settings s;
    s.id = q.integer(QStringLiteral("ID"));
    s.tables = q.integer(QStringLiteral("Tables"));
    s.inctb = q.integer(QStringLiteral("inctb"));
    s.momsaxureoba = q.number(QStringLiteral("momsaxureoba"));
    s.dawesebuleba = q.text(QStringLiteral("dawesebuleba"));
    s.command = q.text(QStringLiteral("COMMAND"));
    s.answer = q.text(QStringLiteral("ANSWER"));
    return s;
}

} // namespace

Settings read(db::Db& db) {
    db::Query q(db, selectRows + QStringLiteral(" LIMIT 1"));
    q.exec();
    return readRow(q);
}

std::vector<Settings> readAll(db::Db& db) {
    db::Query q(db, selectRows);
    std::vector<Settings> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readRow(q));
    return rows;
}

namespace {

// `assignments` is SQL text whose placeholders must match the names in `values`. The MIN(ID)
// subquery picks the same row that read() gets with ORDER BY ID LIMIT 1. When no row was changed
// the throw skips the caller's commit().
void updateRow(db::Transaction& tx, const QString& assignments,
               const std::vector<std::pair<QString, QVariant>>& values) {
    db::Db& db = tx.db();
    db::Query q(db, QStringLiteral("UPDATE Parametres SET %1 "
                                   "WHERE ID = (SELECT MIN(ID) FROM Parametres)")
                        .arg(assignments));
    for (const auto& [name, value] : values)
        q.bind(name, value);
    q.exec();
    if (q.numRowsAffected() < 1)
        throw db::DbError(QStringLiteral("The %1 has no settings row in Parametres.")
                              .arg(db.settings().describe()));
}

} // namespace

std::vector<int> save(db::Db& db, const QString& tables, const QString& percent) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QString t = tables.trimmed();
    // At most nine digits always fit an int, so toInt() cannot overflow. Anything that is not
    // plain digits becomes 0 and fails the range test below: "12a" and "-5" are refused, "012"
    // gives 12.
    const int count = digits.match(t).hasMatch() ? t.toInt() : 0;
    if (count < 1 || count > maxTables)
        throw Error(tablesRefused);
    bool ok = false;
    const double p = numbers::parseTyped(percent.trimmed(), &ok);
    // Written as !(p >= 0) so that NaN, which fails every comparison, is refused too; isfinite()
    // then stops infinity.
    if (!ok || !(p >= 0) || !std::isfinite(p))
        throw Error(percentRefused);
    db::Transaction tx(db);
    // Table rows before the settings row, in the order every writer locks them.
    std::vector<int> stay = orders::dropFreeTablesPast(tx, count);
    updateRow(tx, QStringLiteral("Tables = :T, momsaxureoba = :M"),
              {{QStringLiteral("T"), count}, {QStringLiteral("M"), p}});
    tx.commit();
    return stay;
}

void resetOrderCounter(db::Db& db) {
    db::Transaction tx(db);
    updateRow(tx, QStringLiteral("inctb = 0"), {});
    tx.commit();
}

} // namespace velmora::settings
