/*
 * Reads and writes the restaurant's tables (busytable), the order lines (Shekvetebi) and the order
 * counter in Parametres, turning rows into TableState, OrderLine and Floor. Column lists and row
 * readers come in pairs that agree by position: tableColumns with readTable(), selectLines() with
 * readLine(). Functions that take a Transaction work inside the caller's and leave the commit to
 * it, while ensureTableRows() opens and commits its own. lockTable(), lockLine() and
 * pastTableCount() append the dialect's row-lock clause, so a caller can decide on what they
 * return and write in the same transaction.
 */
#include "orders.h"

#include "calculated.h"
#include "db/query.h"
#include "db/schema.h"

#include <algorithm>

namespace velmora::orders {

// Works in two steps: raise the counter and read it back in one statement, then walk the numbers
// held by occupied tables. The counter is written a second time only when that walk moved the
// number on.
int allocateOrderNumber(db::Transaction& tx) {
    db::Db& db = tx.db();
    db::Query q(db, QStringLiteral("UPDATE Parametres SET inctb = COALESCE(inctb, 0) + 1 "
                                   "WHERE ID = (SELECT MIN(ID) FROM Parametres) RETURNING inctb"));
    q.exec();
    // With Parametres empty, MIN(ID) is NULL, the UPDATE matches nothing and RETURNING gives no
    // row.
    if (!q.hasRow())
        throw db::DbError(QStringLiteral("The %1 has no settings row in Parametres; order "
                                         "numbers cannot be issued.")
                              .arg(db.settings().describe()));
    int number = q.integer(0);
    q.finish();

    // After the counter was set back, numbers still held by open tables are passed over, so
    // that two tables never share an order. The raised counter row is locked until the end of
    // the transaction, so no other allocation runs in between.
    db::Query held(db, QStringLiteral("SELECT DISTINCT USERNUM FROM busytable "
                                      "WHERE Busy <> 0 AND USERNUM >= :N ORDER BY USERNUM"));
    held.bind(QStringLiteral("N"), number).exec();
    const int first = number;
    // One pass is enough because the held numbers come distinct and ascending from `number` up.
    // With the counter raised to 5 and 5, 6 and 8 held, 5 moves it to 6, 6 moves it to 7, and 8
    // ends the loop, so 7 is issued.
    for (; held.hasRow(); held.next()) {
        const int taken = held.integer(0);
        if (taken > number)
            break;
        if (taken == number)
            ++number;
    }
    // Stores the skipped-to number, so that the next call starts after it instead of issuing it
    // again.
    if (number != first)
        db::Query(db, QStringLiteral("UPDATE Parametres SET inctb = :N "
                                     "WHERE ID = (SELECT MIN(ID) FROM Parametres)"))
            .bind(QStringLiteral("N"), number)
            .exec();
    return number;
}

namespace {

// readTable() reads these by index, so a column added or moved here must be changed there too.
const QString tableColumns =
    QStringLiteral("ID, Busy, OFICIANT, TableNum, USERNUM, GadaxdiliTanxa");

// The number of tables of the settings, as a subquery.
const QString tableCount = QStringLiteral("(SELECT Tables FROM Parametres ORDER BY ID LIMIT 1)");

TableState readTable(const db::Query& q) {
    TableState t;
    t.id = q.integer(0);
    t.busy = q.integer(1);
    t.oficiant = q.text(2);
    t.tableNum = q.integer(3);
    t.usernum = q.integer(4);
    t.gadaxdiliTanxa = q.number(5);
    return t;
}

// `condition` is a whole WHERE clause or empty. It is pasted into the statement, so it must be
// fixed SQL text and not a value from outside. Duplicate rows of one table all come back, ordered
// by ID.
std::vector<TableState> tablesWhere(db::Db& db, const QString& condition) {
    db::Query q(db, QStringLiteral("SELECT %1 FROM busytable %2 ORDER BY TableNum, ID")
                        .arg(tableColumns, condition));
    std::vector<TableState> rows;
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back(readTable(q));
    return rows;
}

} // namespace

// A table with several rows gives the one with the lowest ID, the same row lockTable() picks. A
// caller can tell a missing row by its id of 0.
TableState findTable(db::Db& db, int tableNum) {
    db::Query q(db, QStringLiteral("SELECT %1 FROM busytable WHERE TableNum = :TB ORDER BY ID")
                        .arg(tableColumns));
    q.bind(QStringLiteral("TB"), tableNum).exec();
    return readTable(q);
}

std::vector<TableState> allTables(db::Db& db) {
    return tablesWhere(db, QString());
}

namespace {

// The distinct table numbers from 1 to the count whose rows meet `condition`, in number order.
std::vector<int> tablesWithin(db::Db& db, const QString& condition) {
    // Unlike in tablesWhere(), the condition here continues an existing WHERE and so must begin
    // with " AND ". Without a settings row the subquery is NULL, the BETWEEN matches nothing and
    // the list is empty.
    db::Query q(db, QStringLiteral("SELECT DISTINCT TableNum FROM busytable "
                                   "WHERE TableNum BETWEEN 1 AND %1%2 ORDER BY TableNum")
                        .arg(tableCount, condition));
    std::vector<int> numbers;
    for (q.exec(); q.hasRow(); q.next())
        numbers.push_back(q.integer(0));
    return numbers;
}

} // namespace

QStringList tableNumbers(db::Db& db) {
    QStringList numbers;
    for (const int n : tablesWithin(db, QString()))
        numbers << QString::number(n);
    return numbers;
}

std::vector<int> freeTables(db::Db& db) {
    // A NULL Busy counts as free, as it does in dropFreeTablesPast().
    return tablesWithin(db, QStringLiteral(" AND COALESCE(Busy, 0) = 0"));
}

std::vector<TableState> occupiedTables(db::Db& db) {
    return tablesWhere(db, QStringLiteral("WHERE Busy = 1"));
}

std::optional<TableState> lockTable(db::Transaction& tx, int tableNum) {
    db::Db& db = tx.db();
    // The lock clause is joined directly to the "1" of LIMIT, so a dialect that has one must
    // supply its own leading space. The same holds in pastTableCount() and lockLine().
    db::Query q(db, QStringLiteral("SELECT %1 FROM busytable WHERE TableNum = :TB ORDER BY ID "
                                   "LIMIT 1%2")
                        .arg(tableColumns, db.dialect().forUpdate()));
    q.bind(QStringLiteral("TB"), tableNum).exec();
    if (!q.hasRow())
        return std::nullopt;
    return readTable(q);
}

namespace {

// Which of the tables 1 to `count` have a row; index n is table n.
std::vector<bool> tablesWithRows(db::Db& db, int count) {
    db::Query present(db, QStringLiteral("SELECT DISTINCT TableNum FROM busytable "
                                         "WHERE TableNum BETWEEN 1 AND :N"));
    present.bind(QStringLiteral("N"), count);
    // One element more than `count`, so that a table number is its own index; element 0 stays
    // false. The BETWEEN in the query keeps each index within the vector.
    std::vector<bool> has(std::size_t(count) + 1, false);
    for (present.exec(); present.hasRow(); present.next())
        has[std::size_t(present.integer(0))] = true;
    return has;
}

} // namespace

void ensureTableRows(db::Db& db, int count) {
    if (count <= 0)
        return;
    // Nothing missing, nothing to write: a database open for reading only shows its tables.
    const std::vector<bool> before = tablesWithRows(db, count);
    // Starts at element 1 because element 0 stands for no table and would make every floor look
    // incomplete.
    if (std::all_of(before.begin() + 1, before.end(), [](bool b) { return b; }))
        return;
    db::Transaction tx(db);
    // Read again inside the transaction, since another station may have added rows after the first
    // look; inserting from `before` could give a table a second row, and busyTables() then no
    // longer shows it as busy.
    const std::vector<bool> has = tablesWithRows(db, count);
    db::Query insert(db, QStringLiteral("INSERT INTO busytable (TableNum, Busy, USERNUM) "
                                        "VALUES (:T, 0, 0)"));
    for (int n = 1; n <= count; ++n)
        if (!has[std::size_t(n)])
            insert.bind(QStringLiteral("T"), n).exec();
    tx.commit();
}

std::vector<int> dropFreeTablesPast(db::Transaction& tx, int count) {
    db::Db& db = tx.db();
    db::Query(db,
              QStringLiteral("DELETE FROM busytable WHERE TableNum > :N AND COALESCE(Busy, 0) = 0"))
        .bind(QStringLiteral("N"), count)
        .exec();
    // Runs after the DELETE, so it reports what that statement left behind. Lowering the count to
    // 10 with table 11 free and table 12 occupied removes 11 and returns 12.
    db::Query kept(db, QStringLiteral("SELECT DISTINCT TableNum FROM busytable WHERE TableNum > :N "
                                      "AND COALESCE(Busy, 0) <> 0 ORDER BY TableNum"));
    kept.bind(QStringLiteral("N"), count);
    std::vector<int> tables;
    for (kept.exec(); kept.hasRow(); kept.next())
        tables.push_back(kept.integer(0));
    return tables;
}

bool pastTableCount(db::Transaction& tx, int tableNum) {
    db::Db& db = tx.db();
    db::Query q(db, QStringLiteral("SELECT Tables FROM Parametres ORDER BY ID LIMIT 1%1")
                        .arg(db.dialect().forUpdate()));
    q.exec();
    return q.hasRow() && tableNum > q.integer(0);
}

std::vector<bool> busyTables(db::Db& db, int count) {
    // A negative count gives an empty vector, and the BETWEEN then matches no row, so nothing is
    // indexed.
    std::vector<bool> busy(std::size_t(std::max(count, 0)), false);
    db::Query q(db, QStringLiteral("SELECT TableNum, COUNT(*), MAX(Busy) FROM busytable "
                                   "WHERE TableNum BETWEEN 1 AND :N GROUP BY TableNum"));
    q.bind(QStringLiteral("N"), count);
    // MAX(Busy) is looked at only when the group has one row, where it is simply that row's Busy.
    // A table with no row has no group and keeps its initial false.
    for (q.exec(); q.hasRow(); q.next())
        busy[std::size_t(q.integer(0) - 1)] = q.integer(1) == 1 && occupied(q.integer(2));
    return busy;
}

// The settings row is the left side of the join, so the number of tables arrives even when
// busytable has nothing to offer. That number repeats on each result row and is taken from the
// first.
Floor floor(db::Db& db) {
    // Every table from 1 with its row count, its Busy and how many of its rows are occupied;
    // past the count only the occupied tables matter.
    db::Query q(db, QStringLiteral("SELECT p.Tables, b.TableNum, COUNT(b.ID), MAX(b.Busy), "
                                   "SUM(CASE WHEN b.Busy <> 0 THEN 1 ELSE 0 END) FROM %1 p "
                                   "LEFT JOIN busytable b ON b.TableNum >= 1 "
                                   "GROUP BY p.Tables, b.TableNum ORDER BY b.TableNum")
                        .arg(tableCount));
    Floor f;
    q.exec();
    if (!q.hasRow())
        return f;
    f.tables = q.integer(0);
    f.busy.assign(std::size_t(std::max(f.tables, 0)), false);
    for (; q.hasRow(); q.next()) {
        // The LEFT JOIN's single row with NULL table columns, which comes when no table number of
        // 1 or more exists.
        if (q.value(1).isNull())
            continue;
        const int table = q.integer(1);
        const bool busy = q.integer(2) == 1 && occupied(q.integer(3));
        // With 10 tables, table 3 sets busy[2]. Table 12 with two rows, Busy 1 and 0, has one
        // occupied row and so goes into `past`, but with busy false because its row count is 2.
        if (table <= f.tables)
            f.busy[std::size_t(table - 1)] = busy;
        else if (q.integer(4) > 0)
            f.past.push_back({table, busy});
    }
    return f;
}

// `rowId` is the row's ID (TableState::id), not the table number. The amount already paid is not
// touched.
void setTableState(db::Transaction& tx, int rowId, int busy, int usernum, const QString& oficiant) {
    db::requireFits(QStringLiteral("busytable"), QStringLiteral("OFICIANT"), oficiant, waiterName);
    db::Query(tx.db(), QStringLiteral("UPDATE busytable SET Busy = :B, USERNUM = :U, OFICIANT = :O "
                                      "WHERE ID = :ID"))
        .bind(QStringLiteral("B"), busy)
        .bind(QStringLiteral("U"), usernum)
        .bindText(QStringLiteral("O"), oficiant)
        .bind(QStringLiteral("ID"), rowId)
        .exec();
}

// Leaves the rounding to calc::lineValue(), so that the rule for a line's value stays in one
// place.
double OrderLine::sulfasi() const {
    return calc::lineValue(raodenoba, gfasi);
}

// Has no WHERE and ends without a space, so callers append a condition that starts with one.
QString selectLines() {
    return QStringLiteral("SELECT ID, Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, OFFICIANT, "
                          "Tarigi, STATUSI, Starttime, endtime, povari, TableNum, momsaxureoba, "
                          "USERNUM FROM Shekvetebi");
}

// The indexes follow the column order of selectLines(); a query with another column list would
// fill the wrong fields without an error.
OrderLine readLine(const db::Query& q) {
    OrderLine l;
    l.id = q.integer(0);
    l.kerdziN = q.integer(1);
    l.kerdziDas = q.text(2);
    l.afasi = q.number(3);
    l.gfasi = q.number(4);
    l.raodenoba = q.number(5);
    l.officiant = q.text(6);
    l.tarigi = q.dateTime(7);
    l.statusi = q.integer(8);
    l.starttime = q.dateTime(9);
    l.endtime = q.dateTime(10);
    l.povari = q.integer(11);
    l.tableNum = q.integer(12);
    l.momsaxureoba = q.number(13);
    l.usernum = q.integer(14);
    return l;
}

// Executes the query itself, so the caller passes it bound but not yet run.
std::vector<OrderLine> readLines(db::Query& q) {
    std::vector<OrderLine> lines;
    for (q.exec(); q.hasRow(); q.next())
        lines.push_back(readLine(q));
    return lines;
}

std::vector<OrderLine> orderLines(db::Db& db, int usernum) {
    db::Query q(db, selectLines() + QStringLiteral(" WHERE USERNUM = :USR ORDER BY ID"));
    q.bind(QStringLiteral("USR"), usernum);
    return readLines(q);
}

// The `id` and `momsaxureoba` of the passed line are ignored; the database assigns the ID, which
// RETURNING hands back without a second query.
int insertLine(db::Transaction& tx, const OrderLine& l) {
    db::Db& db = tx.db();
    db::Query q(
        db, QStringLiteral("INSERT INTO Shekvetebi (Kerdzi_N, Kerdzi_DAS, AFASI, GFASI, Raodenoba, "
                           "OFFICIANT, Tarigi, STATUSI, Starttime, endtime, povari, TableNum, "
                           "USERNUM) VALUES (:KN, :KD, :AF, :GF, :RA, :OF, :TA, :ST, :S0, :E0, "
                           ":PO, :TB, :US) RETURNING ID"));
    q.bind(QStringLiteral("KN"), l.kerdziN)
        .bindText(QStringLiteral("KD"), l.kerdziDas)
        .bind(QStringLiteral("AF"), l.afasi)
        .bind(QStringLiteral("GF"), l.gfasi)
        .bind(QStringLiteral("RA"), l.raodenoba)
        .bindText(QStringLiteral("OF"), l.officiant)
        .bindDateTime(QStringLiteral("TA"), l.tarigi)
        .bind(QStringLiteral("ST"), l.statusi)
        .bindDateTime(QStringLiteral("S0"), l.starttime)
        .bindDateTime(QStringLiteral("E0"), l.endtime)
        .bind(QStringLiteral("PO"), l.povari)
        .bind(QStringLiteral("TB"), l.tableNum)
        .bind(QStringLiteral("US"), l.usernum)
        .exec();
    const int id = q.integer(0);
    q.finish();
    return id;
}

// The multiplication and the sum happen in the database, without going through
// OrderLine::sulfasi(). Two at 3.5 and one at 4 give 11. For an order without lines SUM still
// yields one row, holding NULL, which is read as 0.
double orderSum(db::Db& db, int usernum) {
    db::Query q(db, QStringLiteral("SELECT SUM(Raodenoba * GFASI) AS sulfasi FROM Shekvetebi "
                                   "WHERE USERNUM = :USR"));
    q.bind(QStringLiteral("USR"), usernum).exec();
    return q.number(0);
}

std::optional<OrderLine> lockLine(db::Transaction& tx, int lineId) {
    db::Db& db = tx.db();
    db::Query q(db, selectLines() + QStringLiteral(" WHERE ID = :ID") + db.dialect().forUpdate());
    q.bind(QStringLiteral("ID"), lineId).exec();
    if (!q.hasRow())
        return std::nullopt;
    return readLine(q);
}

// Both conditions must hold, so a line that exists but belongs to another order gives false.
bool hasLine(db::Db& db, int usernum, int lineId) {
    db::Query q(db, QStringLiteral("SELECT ID FROM Shekvetebi WHERE ID = :ID AND USERNUM = :USR"));
    q.bind(QStringLiteral("ID"), lineId).bind(QStringLiteral("USR"), usernum).exec();
    return q.hasRow();
}

} // namespace velmora::orders
