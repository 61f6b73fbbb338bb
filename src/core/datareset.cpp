/*
 * Counts what a reset of stock, receipts and order lines would touch, and carries out the chosen
 * parts in one transaction. The two are independent: run does not look at an earlier extent, so
 * rows added in between are affected as well.
 */
#include "datareset.h"

#include "db/query.h"
#include "db/transaction.h"

namespace velmora::datareset {

Extent extent(db::Db& db) {
    // One statement, one reading of the four counts.
    db::Query q(db, QStringLiteral("SELECT (SELECT COUNT(*) FROM kerdzebi WHERE raodenoba <> 0), "
                                   "(SELECT COUNT(*) FROM migeba), "
                                   "(SELECT COUNT(*) FROM Shekvetebi), "
                                   "(SELECT COUNT(DISTINCT USERNUM) FROM Shekvetebi "
                                   "WHERE STATUSI <> 100)"));
    q.exec();
    Extent e;
    e.stockedItems = q.integer(0);
    e.receipts = q.integer(1);
    e.orderLines = q.integer(2);
    e.openOrders = q.integer(3);
    return e;
}

void run(db::Db& db, const Choice& choice) {
    // Leaves before a transaction is opened.
    if (!choice.zeroStock && !choice.deleteReceipts && !choice.deleteOrderLines)
        return;
    db::Transaction tx(db);
    if (choice.zeroStock)
        db::Query(db, QStringLiteral("UPDATE kerdzebi SET raodenoba = 0")).exec();
    if (choice.deleteReceipts)
        db::Query(db, QStringLiteral("DELETE FROM migeba")).exec();
    if (choice.deleteOrderLines)
        db::Query(db, QStringLiteral("DELETE FROM Shekvetebi")).exec();
    // Reached only when every chosen statement succeeded; an exception skips it.
    tx.commit();
}

} // namespace velmora::datareset
