#include "waiters.h"

#include "db/query.h"

namespace velmora::waiters {

std::vector<Waiter> all(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT ID, Oficianti, mdgomareoba FROM OFICIANTI ORDER BY ID"));
    std::vector<Waiter> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back({q.integer(0), q.text(1), q.text(2)});
    return rows;
}

} // namespace velmora::waiters
