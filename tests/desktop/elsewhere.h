#pragma once

#include "db/transaction.h"
#include "orders.h"
#include "stock.h"

#include <QtTest>

// Writes made elsewhere, as the devices' service makes them: through a connection of its own
// (not the desk's), each in a transaction of its own, with the core's functions.
namespace velmora::test::elsewhere {

// Occupies a table (Busy 1, a new order number, `waiter`) or frees it (Busy 0).
inline void setBusy(db::Db& d, int table, int busy,
                    const QString& waiter = QStringLiteral("ნიკა")) {
    db::transact(d, [&](db::Transaction& tx) {
        const std::optional<orders::TableState> row = orders::lockTable(tx, table);
        QVERIFY(row);
        const int number = busy == 1 ? orders::allocateOrderNumber(tx) : -1;
        orders::setTableState(tx, row->id, busy, number, waiter);
    });
}

// Places a line of a dish on an occupied table's order; returns the line's ID.
inline int placeLine(db::Db& d, int table, int dishId, double quantity) {
    return db::transact(d, [&](db::Transaction& tx) {
        const std::optional<orders::TableState> row = orders::lockTable(tx, table);
        const std::optional<stock::Dish> dish = stock::find(tx.db(), dishId);
        if (!row || !orders::occupied(row->busy) || !dish)
            qFatal("no open table %d or no dish %d", table, dishId);
        orders::OrderLine line;
        line.tableNum = table;
        line.usernum = row->usernum;
        line.officiant = row->oficiant;
        line.kerdziN = dish->id;
        line.kerdziDas = dish->dasaxeleba;
        line.afasi = dish->asagebi;
        line.gfasi = dish->gasayidi;
        line.raodenoba = quantity;
        const QDateTime now = QDateTime::currentDateTime();
        line.tarigi = QDateTime(now.date(), QTime(0, 0));
        line.starttime = now;
        return orders::insertLine(tx, line);
    });
}

} // namespace velmora::test::elsewhere
