#pragma once

#include "db/database.h"
#include "orders.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::kitchen {

// The routing rule of the kitchen: the SQL condition under which the department named by
// the expression `department` takes dishes of the type `type` (an expression or a
// parameter). The type is a LIKE pattern over the department's name ("%" and "_" are
// wildcards) and case is ignored. The kitchen mark and the cooks' lists both use it.
QString routes(const db::Dialect& dialect, const QString& department, const QString& type);

// The kitchen mark of a dish type: 1 when at least one department row of uplebebi is
// routed the type, else 0. Both programs route every new line with this.
int gagzavnapovartan(db::Db& db, const QString& tipi);

// A waiter's lines that a cook has taken (STATUSI 2) and that went to the kitchen (povari 1),
// ordered by end time; the name must match exactly.
std::vector<orders::OrderLine> takenLinesOfWaiter(db::Db& db, const QString& waiter);

// Line states of STATUSI.
enum Status : int {
    notForKitchen = 0,
    queued = 1,
    taken = 2,
    started = 3,
    finished = 4,
    markedByWaiter = -5,
    closed = 100,
};

// The distinct cooks of uplebebi, in name order.
QStringList cooks(db::Db& db);

// The departments of the cooks matching `cook` (a LIKE pattern), in table order.
QStringList departments(db::Db& db, const QString& cook);

// An order line on the kitchen screen, with its dish type and the matching cook.
struct KitchenLine {
    orders::OrderLine line;
    QString upovari; // the department's cook
    QString tipi;    // the dish's type
};

// A cook's queue (lines waiting, STATUSI 1) or work list (taken or started, STATUSI 2 or 3):
// kitchen lines (povari > 0) whose dish type is routed to a department of a cook matching
// `cook` and matching `type`, both LIKE patterns, oldest first. A line is listed once per matching
// department row. An empty `cook` matches no cook.
std::vector<KitchenLine> queue(db::Db& db, const QString& cook, const QString& type);
std::vector<KitchenLine> workList(db::Db& db, const QString& cook, const QString& type);

// A cook takes a waiting line (1 to STATUSI 2, Starttime now), starts it (2 or 3 to 3) or
// finishes it (2 or 3 to 4, endtime now). Each applies only from those states; false when
// the line has moved on meanwhile (or is gone) and nothing was changed.
bool take(db::Db& db, int lineId);
bool start(db::Db& db, int lineId);
bool finish(db::Db& db, int lineId);

// The waiter screen: kitchen lines (povari > 0) of status 2, 1 and -5, in that order, whose
// waiter and table match the LIKE patterns `waiter` and `table`.
std::vector<orders::OrderLine> waiterLines(db::Db& db, const QString& waiter, const QString& table);

// A waiter marks a line (1, 2 or -5 to STATUSI -5); false when the line has moved on
// meanwhile (or is gone) and nothing was changed.
bool markByWaiter(db::Db& db, int lineId);

} // namespace velmora::kitchen
