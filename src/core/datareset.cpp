#include "datareset.h"

#include "db/query.h"
#include "db/transaction.h"

namespace velmora::datareset {

namespace {

int count(db::Db& db, const QString& sql) {
    db::Query q(db, sql);
    q.exec();
    return q.hasRow() ? q.integer(0) : 0;
}

} // namespace

Extent extent(db::Db& db) {
    Extent e;
    e.stockedItems =
        count(db, QStringLiteral("SELECT COUNT(*) FROM kerdzebi WHERE raodenoba <> 0"));
    e.receipts = count(db, QStringLiteral("SELECT COUNT(*) FROM migeba"));
    e.orderLines = count(db, QStringLiteral("SELECT COUNT(*) FROM Shekvetebi"));
    e.openOrders = count(db, QStringLiteral("SELECT COUNT(DISTINCT USERNUM) FROM Shekvetebi "
                                            "WHERE STATUSI <> 100"));
    return e;
}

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
