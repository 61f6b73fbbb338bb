#include "datareset.h"

#include "db/query.h"
#include "db/transaction.h"

namespace velmora::datareset {

void run(db::Db& db, const Choice& choice) {
    if (!choice.zeroStock && !choice.deleteReceipts && !choice.deleteOrderLines)
        return;
    db::Transaction tx(db);
    if (choice.zeroStock)
        db::Query(db, QStringLiteral("UPDATE kerdzebi SET raodenoba = 0")).exec();
    if (choice.deleteReceipts)
        db::Query(db, QStringLiteral("DELETE FROM migeba")).exec();
    if (choice.deleteOrderLines)
        db::Query(db, QStringLiteral("DELETE FROM Shekvetebi")).exec();
    tx.commit();
}

} // namespace velmora::datareset
