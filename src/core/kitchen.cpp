#include "kitchen.h"

#include "db/query.h"

namespace velmora::kitchen {

int gagzavnapovartan(db::Db& db, const QString& tipi) {
    db::Query q(db,
                QStringLiteral("SELECT COUNT(*) FROM uplebebi WHERE ") +
                    db.dialect().textLike(QStringLiteral("ganyofileba"), QStringLiteral(":GAN")));
    q.bindText(QStringLiteral("GAN"), tipi).exec();
    return q.integer(0) > 0 ? 1 : 0;
}

std::vector<orders::OrderLine> takenLinesOfWaiter(db::Db& db, const QString& waiter) {
    db::Query q(db, orders::detail::selectLines() +
                        QStringLiteral(" WHERE STATUSI = 2 AND OFFICIANT = :OF AND povari = 1 "
                                       "ORDER BY endtime, ID"));
    q.bindText(QStringLiteral("OF"), waiter);
    return orders::detail::readLines(q);
}

} // namespace velmora::kitchen
