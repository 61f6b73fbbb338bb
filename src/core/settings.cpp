#include "settings.h"

#include "db/query.h"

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

} // namespace velmora::settings
