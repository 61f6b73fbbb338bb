#pragma once

#include "db/database.h"

#include <QString>

namespace velmora::kitchen {

// The kitchen mark of a dish type: 1 when at least one department row of uplebebi matches
// the type, else 0. The type is the LIKE pattern (so "%" and "_" in a type are wildcards)
// and case is ignored. Both programs route every new line with this.
int gagzavnapovartan(db::Db& db, const QString& tipi);

} // namespace velmora::kitchen
