#pragma once

#include "db/database.h"
#include "db/transaction.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velmora::db {
class Query;
}

namespace velmora::orders {

// Raises the order-number counter (inctb of Parametres) by one in a single statement inside
// the caller's transaction and returns the new number. Two stations, threads or programs
// never get the same number; a rollback of the caller's transaction gives the number back.
// A number that an occupied table still holds (after the counter was set back) is skipped:
// the counter moves on to the first number no occupied table holds.
int allocateOrderNumber(db::Transaction& tx);

// A row of busytable: one restaurant table.
struct TableState {
    int id = 0;
    int busy = 0;     // 0 free, anything else occupied (see occupied())
    QString oficiant; // waiter serving the table
    int tableNum = 0;
    int usernum = 0;           // the current or last order number
    double gadaxdiliTanxa = 0; // amount already paid on the current order
};

// Whether a table row's Busy means an open order: anything but 0 does (the devices' service
// may store any number). The desk decides free or busy by this everywhere.
inline bool occupied(int busy) {
    return busy != 0;
}

// The row of one table; a table without a row reads as all zeros.
TableState findTable(db::Db& db, int tableNum);
// Every row, in table-number order.
std::vector<TableState> allTables(db::Db& db);
// The tables 1 to the number of tables of the settings that have a row, as texts in number
// order, for the lists that offer tables (a table past the count is never offered).
QStringList tableNumbers(db::Db& db);
// The free tables an order can move to: those of tableNumbers() with a row that is not
// occupied(), in number order.
std::vector<int> freeTables(db::Db& db);
// The occupied tables (Busy 1), in table-number order.
std::vector<TableState> occupiedTables(db::Db& db);

// The row of one table read inside a transaction, locked against other writers until the
// transaction ends; none when the table has no row.
std::optional<TableState> lockTable(db::Transaction& tx, int tableNum);

// Makes sure tables 1 to `count` have their row: a missing one is created free (Busy 0,
// USERNUM 0). Existing rows are left as they are.
void ensureTableRows(db::Db& db, int count);

// When the number of tables goes down to `count`, in the caller's transaction: removes the
// free rows of the tables past it. The condition is part of the statement, so a row that
// another station or the service occupies meanwhile is kept. Returns the tables past `count`
// that are still occupied, in number order: they keep their row until they are cleared
// (billing::clearTable).
std::vector<int> dropFreeTablesPast(db::Transaction& tx, int count);

// Whether `tableNum` lies past the number of tables of the settings (never without a settings
// row). The settings row is locked until the transaction ends, so that a count being saved
// meanwhile is waited for and seen.
bool pastTableCount(db::Transaction& tx, int tableNum);

// Which of the tables 1 to `count` are busy, read in one query: a table is busy when it has
// exactly one row and that row is occupied(). Index 0 is table 1.
std::vector<bool> busyTables(db::Db& db, int count);

// The floor as the map shows it, read in one query: the number of tables of the settings (0
// without a settings row), which of the tables 1 to that number are busy, as busyTables()
// tells, and the tables past that number that are still occupied (after the count was
// lowered), which stay on the floor until they are cleared.
struct Floor {
    struct Past {
        int table = 0;
        bool busy = false; // as busyTables() tells: false with more than one row
        bool operator==(const Past&) const = default;
    };
    int tables = 0;
    std::vector<bool> busy; // index 0 is table 1
    std::vector<Past> past; // in number order
};
Floor floor(db::Db& db);

// How a refused waiter's name is named to the user.
inline const QString waiterName = QStringLiteral("ოფიციანტის სახელი");

// Writes a table row's occupancy, order number and waiter. A waiter's name longer than the
// column takes is refused (velmora::Error) before anything is written.
void setTableState(db::Transaction& tx, int rowId, int busy, int usernum, const QString& oficiant);

// A line of Shekvetebi.
struct OrderLine {
    int id = 0;
    int kerdziN = 0;      // the dish's ID in kerdzebi
    QString kerdziDas;    // dish name
    double afasi = 0;     // unit cost price
    double gfasi = 0;     // unit selling price
    double raodenoba = 0; // quantity
    QString officiant;
    QDateTime tarigi; // day of the order
    int statusi = 0;
    QDateTime starttime;
    QDateTime endtime;
    int povari = 0;
    int tableNum = 0;
    double momsaxureoba = 0; // set when the table is cleared; empty (read as 0) before
    int usernum = 0;

    double sulfasi() const; // the line's value without service charge
};

// The lines of one order, in the order they were placed.
std::vector<OrderLine> orderLines(db::Db& db, int usernum);

// Inserts a new line and returns its new ID. Every column but ID and momsaxureoba is
// written; momsaxureoba stays empty until the table is cleared and the bill sets it.
int insertLine(db::Transaction& tx, const OrderLine& line);

// The SELECT list of order lines read by readLines(), for other subjects' queries.
QString selectLines();
// The line of the current row, its columns in the order of selectLines().
OrderLine readLine(const db::Query& q);
// Runs the query and reads every row.
std::vector<OrderLine> readLines(db::Query& q);

// Sum of quantity × price over the order's lines; 0 for an order without lines.
double orderSum(db::Db& db, int usernum);

// The line `lineId` read inside a transaction, locked against other writers until the
// transaction ends (as lockTable() locks a table); none when the line no longer exists.
std::optional<OrderLine> lockLine(db::Transaction& tx, int lineId);

// Whether the order has the line `lineId` (one look-up by key).
bool hasLine(db::Db& db, int usernum, int lineId);

} // namespace velmora::orders
