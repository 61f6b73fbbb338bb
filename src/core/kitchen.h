#pragma once

#include "db/database.h"
#include "orders.h"

#include <QString>
#include <vector>

namespace velmora::kitchen {

// The kitchen mark of a dish type: 1 when at least one department row of uplebebi matches
// the type, else 0. The type is the LIKE pattern (so "%" and "_" in a type are wildcards)
// and case is ignored. Both programs route every new line with this.
int gagzavnapovartan(db::Db& db, const QString& tipi);

// A waiter's lines that a cook has taken (STATUSI 2) and that went to the kitchen (povari 1),
// ordered by end time; the name must match exactly.
std::vector<orders::OrderLine> takenLinesOfWaiter(db::Db& db, const QString& waiter);

} // namespace velmora::kitchen
