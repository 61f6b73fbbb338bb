#include "settings.h"

#include "db/query.h"
#include "db/transaction.h"
#include "numbers.h"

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

void updateRow(db::Db& db, const QString& assignments,
               const std::vector<std::pair<QString, QVariant>>& values) {
    db::Transaction tx(db);
    db::Query q(db, QStringLiteral("UPDATE Parametres SET %1 "
                                   "WHERE ID = (SELECT MIN(ID) FROM Parametres)")
                        .arg(assignments));
    for (const auto& [name, value] : values)
        q.bind(name, value);
    q.exec();
    if (q.numRowsAffected() < 1)
        throw db::DbError(QStringLiteral("The %1 has no settings row in Parametres.")
                              .arg(db.settings().describe()));
    tx.commit();
}

} // namespace

void save(db::Db& db, const QString& tables, const QString& percent) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QString t = tables.trimmed();
    const int count = digits.match(t).hasMatch() ? t.toInt() : 0;
    if (count < 1 || count > maxTables)
        throw Error(tablesRefused);
    bool ok = false;
    const double p = numbers::parseTyped(percent.trimmed(), &ok);
    if (!ok || !(p >= 0) || !std::isfinite(p))
        throw Error(percentRefused);
    updateRow(db, QStringLiteral("Tables = :T, momsaxureoba = :M"),
              {{QStringLiteral("T"), count}, {QStringLiteral("M"), p}});
}

void resetOrderCounter(db::Db& db) {
    updateRow(db, QStringLiteral("inctb = 0"), {});
}

} // namespace velmora::settings
