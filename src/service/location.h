#pragma once

#include "exchange.h"

namespace velmora::service {

// Finds the database the service opens: the connection file given with --udl, else
// kavshiri.udl in the program's folder, else DB1.sqlite there. A connection file that cannot
// be used leaves the options without a database and with the reason.
void locateDatabase(ServiceOptions& options, const QString& udlOption);

} // namespace velmora::service
