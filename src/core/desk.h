#pragma once

#include "db/database.h"
#include "db/transaction.h"

#include <QString>
#include <optional>

// What the cash desk does to an order. Each operation is one transaction: it either happens
// whole or not at all.
namespace velmora::desk {

// RAQNA texts of the change log DELS.
inline const QString deleted = QStringLiteral("წაშლა");
inline const QString decreased = QStringLiteral("შემცირდა");
inline const QString increased = QStringLiteral("გაიზარდა");

struct Added {
    int usernum = 0;       // the order the line went to
    bool newOrder = false; // the table was free and got a new order number
};

// Adds `quantity` of a dish to a table's order. A table with an open order (Busy other than
// 0) gets the line under its order number and stored waiter; a free table, or a table
// without a row, first gets a new order number and `waiter`, and becomes busy. The line
// carries the kitchen mark of the dish's type; the dish's stock goes down by the quantity
// (it may go below zero). Throws when the dish no longer exists.
Added addDish(db::Db& db, int tableNum, int dishId, double quantity, const QString& waiter);

// What a hand-held device sends for one line; each member is read when placing the line
// comes to it, so a member the line never needs is never checked (and never refused).
class DeviceLine {
public:
    virtual ~DeviceLine() = default;
    virtual int dish() const = 0;
    // The line's own number when the device placed it before and sends it again; 0 for a new
    // line.
    virtual int resent() const = 0;
    virtual double quantity() const = 0;
};

// Places a device's line at table `tableNum` in `tx`, like a line placed at the desk but only
// on a table that is busy (Busy 1), under its order number and waiter, and without touching
// the stock. Returns the order number when the table is busy and the dish exists (a resent
// line already on the order is not placed again); none otherwise.
std::optional<int> addDeviceLine(db::Transaction& tx, int tableNum, const DeviceLine& sent);

// Deletes an order line: logs it ("წაშლა"), returns its quantity to stock, deletes it and,
// when it was the order's last line, frees the table (Busy 0; order number and waiter
// stay). Returns whether the table was freed. A line that is already gone changes nothing.
bool deleteLine(db::Db& db, int lineId, int tableNum);

// Changes a line's quantity, compared at four decimals: logs the size of the change
// ("შემცირდა" when the new quantity is not larger, else "გაიზარდა"), writes the new
// quantity and corrects the dish's stock by the difference when the dish exists.
void changeQuantity(db::Db& db, int lineId, double quantity, int tableNum);

enum class Move { Moved, TargetTaken };
// Moves an order to another table: its lines get the new table number, the old table row
// becomes free (Busy 0, USERNUM 0, waiter kept), the new one busy with the order number and
// the old table's waiter. When the target is busy by now (another station took it), nothing
// is written.
Move moveOrder(db::Db& db, int fromTable, int toTable, int usernum);

// The prepaid amount of a table when it has exactly one row.
struct Prepaid {
    bool singleRow = false;
    bool hasAmount = false; // false for an empty amount
    double amount = 0;
};
Prepaid prepaid(db::Db& db, int tableNum);
// Stores a prepaid amount (rounded to four decimals) when the table has exactly one row;
// false, storing nothing, otherwise.
bool setPrepaid(db::Db& db, int tableNum, double amount);

} // namespace velmora::desk
