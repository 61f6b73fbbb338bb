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

} // namespace velmora::kitchen
