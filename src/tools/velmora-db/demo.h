#pragma once

#include "db/database.h"

namespace velmora::tools {

// Fills a freshly created database with a demo restaurant: settings, waiters, dishes of
// five types, cooks for three of them and free rows for the twelve tables. The fiscal
// printer's command and answer files go into `fiscalDir`, which is created.
void fillDemo(db::Db& db, const QString& fiscalDir);

} // namespace velmora::tools
