#include "settings.h"

#include "db/query.h"

namespace velmora::settings {

Settings read(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT ID, Tables, inctb, momsaxureoba, dawesebuleba, "
                                   "COMMAND, ANSWER FROM Parametres ORDER BY ID LIMIT 1"));
    q.exec();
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

} // namespace velmora::settings
