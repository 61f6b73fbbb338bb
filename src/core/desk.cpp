/*
 * Carries out what is done to a table's order: adding, changing and deleting lines, moving the
 * order and keeping its prepaid amount. busytable holds a table's state and current order number,
 * Shekvetebi the lines, tied to the order by USERNUM, and DELS a log of deletions and quantity
 * changes. The functions taking a Db open their own transaction when they write, and leaving
 * before commit() undoes everything. addDeviceLine works in the caller's transaction instead, so
 * the caller must commit.
 */
#include "desk.h"

#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "kitchen.h"
#include "numbers.h"
#include "orders.h"
#include "stock.h"

#include <optional>

namespace velmora::desk {

namespace {

// Runs in the caller's transaction, so an entry lasts only if the change it describes is committed
// too. `quantity` is the amount removed or the size of the change, not necessarily what the line
// holds.
void log(db::Transaction& tx, const orders::OrderLine& line, double quantity, int tableNum,
         const QString& operation) {
    db::Query(tx.db(), QStringLiteral("INSERT INTO DELS (KERid, RAODENOBA, MAGIDA, SHEKVETISN, "
                                      "TARIGI, RAQNA, das) VALUES (:K, :R, :M, :S, :T, :Q, :D)"))
        .bind(QStringLiteral("K"), line.kerdziN)
        .bind(QStringLiteral("R"), quantity)
        .bind(QStringLiteral("M"), tableNum)
        .bind(QStringLiteral("S"), line.usernum)
        .bindDateTime(QStringLiteral("T"), QDateTime::currentDateTime())
        .bindText(QStringLiteral("Q"), operation)
        .bindText(QStringLiteral("D"), line.kerdziDas)
        .exec();
}

void setLineQuantity(db::Transaction& tx, int lineId, double quantity) {
    db::Query(tx.db(), QStringLiteral("UPDATE Shekvetebi SET Raodenoba = :R WHERE ID = :ID"))
        .bind(QStringLiteral("R"), quantity)
        .bind(QStringLiteral("ID"), lineId)
        .exec();
}

// Adds the line of `quantity` of `dish` to order `usernum` at `tableNum` under `waiter`: the
// dish's name and prices as they are now, today's date and the time, and the kitchen mark
// that routes the line to a cook's queue. The one way every line of an order is made.
void insertDishLine(db::Transaction& tx, const stock::Dish& dish, int tableNum, int usernum,
                    const QString& waiter, double quantity) {
    orders::OrderLine line;
    line.usernum = usernum;
    line.tableNum = tableNum;
    line.kerdziN = dish.id;
    line.kerdziDas = dish.dasaxeleba;
    line.afasi = dish.asagebi;
    line.gfasi = dish.gasayidi;
    line.raodenoba = quantity;
    line.officiant = waiter;
    const QDateTime now = QDateTime::currentDateTime();
    // tarigi carries the date alone, at midnight, and starttime the full moment. Both come from
    // one reading of the clock, so they cannot fall on different days around midnight.
    line.tarigi = QDateTime(now.date(), QTime(0, 0));
    line.starttime = now;
    line.povari = kitchen::gagzavnapovartan(tx.db(), dish.tipi);
    // A new line starts with its status equal to the kitchen mark.
    line.statusi = line.povari;
    orders::insertLine(tx, line);
}

} // namespace

// Puts the dish on the table's running order, or opens a new order when the table is free or has
// no row yet. Order, line and stock change are committed together.
Added addDish(db::Db& db, int tableNum, int dishId, double quantity, const QString& waiter) {
    // Checked before the transaction begins, so a name that is too long throws with nothing
    // written.
    db::requireFits(QStringLiteral("busytable"), QStringLiteral("OFICIANT"), waiter,
                    orders::waiterName);
    db::Transaction tx(db);
    const std::optional<stock::Dish> dish = stock::find(db, dishId);
    if (!dish)
        throw Error(QStringLiteral("კერძი აღარ არსებობს."));
    // The lock comes before the occupied test, so that two desks adding to the same free table do
    // not both open an order for it.
    const std::optional<orders::TableState> table = orders::lockTable(tx, tableNum);

    Added added;
    QString lineWaiter = waiter;
    if (table && orders::occupied(table->busy)) {
        added.usernum = table->usernum;
        // On an occupied table the order's own waiter goes on the line, not the one passed in.
        lineWaiter = table->oficiant;
    } else {
        added.newOrder = true;
        added.usernum = orders::allocateOrderNumber(tx);
        if (table) {
            orders::setTableState(tx, table->id, 1, added.usernum, waiter);
        } else {
            // The table has no row yet, so there is none to update; it is inserted already busy
            // with the new order.
            db::Query(db,
                      QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM, OFICIANT) "
                                     "VALUES (:T, 1, :U, :O)"))
                .bind(QStringLiteral("T"), tableNum)
                .bind(QStringLiteral("U"), added.usernum)
                .bindText(QStringLiteral("O"), waiter)
                .exec();
        }
    }

    insertDishLine(tx, *dish, tableNum, added.usernum, lineWaiter, quantity);
    // Negative because the dish leaves the stock; deleteLine gives the line's quantity back with
    // the opposite sign.
    stock::adjust(tx, dish->id, -numbers::cur(quantity));
    tx.commit();
    return added;
}

// Adds a line to an order that is already open and returns its number; unlike addDish it opens no
// order. It returns nothing, having written nothing, when the table has no row, its busy state is
// not 1 or the dish is not found.
std::optional<int> addDeviceLine(db::Transaction& tx, int tableNum, const DeviceLine& sent) {
    const std::optional<orders::TableState> row = orders::lockTable(tx, tableNum);
    if (!row || row->busy != 1)
        return std::nullopt;
    const std::optional<stock::Dish> dish = stock::find(tx.db(), sent.dish());
    if (!dish)
        return std::nullopt;
    // A line the device placed before and sends again.
    const int resent = sent.resent();
    // A resent value of 0 skips this check. Otherwise a line found on the order counts as placed:
    // the order number is returned as on success, and sending again does not double the line.
    if (resent != 0 && orders::hasLine(tx.db(), row->usernum, resent))
        return row->usernum;
    insertDishLine(tx, *dish, row->tableNum, row->usernum, row->oficiant, sent.quantity());
    return row->usernum;
}

// Returns true only when this was the order's last line and the table was freed. False covers both
// a line already gone, where nothing changes, and an order that still has lines.
bool deleteLine(db::Db& db, int lineId, int tableNum) {
    db::Transaction tx(db);
    // The table before the line, in the order every writer locks them.
    const std::optional<orders::TableState> table = orders::lockTable(tx, tableNum);
    const std::optional<orders::OrderLine> line = orders::lockLine(tx, lineId);
    if (!line)
        return false;
    // Logged from the locked copy of the line, since the row itself is deleted below.
    log(tx, *line, line->raodenoba, tableNum, deleted);
    stock::adjust(tx, line->kerdziN, line->raodenoba);
    db::Query(db, QStringLiteral("DELETE FROM Shekvetebi WHERE ID = :ID"))
        .bind(QStringLiteral("ID"), lineId)
        .exec();
    bool freed = false;
    // Read after the DELETE in the same transaction, so the deleted line no longer counts. The
    // freed table keeps its order number and waiter; only the busy state goes to 0.
    if (table && orders::orderLines(db, line->usernum).empty()) {
        orders::setTableState(tx, table->id, 0, table->usernum, table->oficiant);
        freed = true;
    }
    tx.commit();
    return freed;
}

// Replaces the line's quantity, logs the size of the difference and moves the stock the opposite
// way.
void changeQuantity(db::Db& db, int lineId, double quantity, int tableNum) {
    db::Transaction tx(db);
    const std::optional<orders::OrderLine> line = orders::lockLine(tx, lineId);
    if (!line)
        throw Error(QStringLiteral("შეკვეთის ჩანაწერი აღარ არსებობს."));
    // Whole ten-thousandths keep the comparison and the difference free of binary rounding. From 2
    // to 3.5 is 20000 to 35000: 1.5 is logged as increased, the line gets 3.5 and the stock
    // changes by -1.5. From 3 to 1 logs 2 as decreased and returns 2 to the stock.
    const qint64 oldQuantity = numbers::tenThousandths(line->raodenoba);
    const qint64 newQuantity = numbers::tenThousandths(quantity);
    const bool larger = newQuantity > oldQuantity;
    log(tx, *line,
        numbers::fromTenThousandths(larger ? newQuantity - oldQuantity : oldQuantity - newQuantity),
        tableNum, larger ? increased : decreased);
    setLineQuantity(tx, lineId, numbers::fromTenThousandths(newQuantity));
    stock::adjust(tx, line->kerdziN, numbers::fromTenThousandths(oldQuantity - newQuantity));
    tx.commit();
}

// Moves the whole order: its lines are found by order number, so they follow whatever table they
// were recorded under.
Move moveOrder(db::Db& db, int fromTable, int toTable, int usernum) {
    db::Transaction tx(db);
    const std::optional<orders::TableState> target = orders::lockTable(tx, toTable);
    // A target without a row in busytable is refused like an occupied one, before anything is
    // written.
    if (!target || orders::occupied(target->busy))
        return Move::TargetTaken;
    const std::optional<orders::TableState> source = orders::lockTable(tx, fromTable);
    db::Query(db, QStringLiteral("UPDATE Shekvetebi SET TableNum = :T WHERE USERNUM = :U"))
        .bind(QStringLiteral("T"), toTable)
        .bind(QStringLiteral("U"), usernum)
        .exec();
    QString waiter;
    if (source) {
        waiter = source->oficiant;
        // The source is freed with order number 0, so the moved order is tied to the target alone;
        // the waiter's name stays on the row and is also copied to the target.
        orders::setTableState(tx, source->id, 0, 0, source->oficiant);
    }
    orders::setTableState(tx, target->id, 1, usernum, waiter);
    tx.commit();
    return Move::Moved;
}

// Without a row for the table the default Prepaid is returned. A NULL amount is told apart from a
// stored 0 by hasAmount.
Prepaid prepaid(db::Db& db, int tableNum) {
    db::Query q(db, QStringLiteral("SELECT GadaxdiliTanxa FROM busytable WHERE TableNum = :T"));
    q.bind(QStringLiteral("T"), tableNum).exec();
    Prepaid p;
    if (!q.hasRow())
        return p;
    p.hasAmount = !q.value(0).isNull();
    p.amount = q.number(0);
    // Must come after the amount is read, because next() leaves the first row. A second row makes
    // singleRow false, the case in which setPrepaid refuses to write.
    p.singleRow = !q.next();
    return p;
}

// Stores the amount only when the table has exactly one row, and returns false with nothing
// changed for none or several.
bool setPrepaid(db::Db& db, int tableNum, double amount) {
    db::Transaction tx(db);
    db::Query rows(db, QStringLiteral("SELECT COUNT(*) FROM busytable WHERE TableNum = :T"));
    rows.bind(QStringLiteral("T"), tableNum).exec();
    // Counted inside the transaction that does the update; otherwise the UPDATE by TableNum would
    // put the amount on several rows at once.
    if (rows.integer(0) != 1)
        return false;
    db::Query(db, QStringLiteral("UPDATE busytable SET GadaxdiliTanxa = :A WHERE TableNum = :T"))
        .bind(QStringLiteral("A"), numbers::cur(amount))
        .bind(QStringLiteral("T"), tableNum)
        .exec();
    tx.commit();
    return true;
}

} // namespace velmora::desk
