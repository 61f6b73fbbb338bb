#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>

// What the desk must be able to write on this machine, asked once at start-up so that a
// cashier hears of a wrong permission before the first order, not at the first payment.
namespace velmora::writechecks {

// One Georgian line for each place this account cannot write: the SQLite database's folder
// and files, and the folder of the fiscal printer's command file (COMMAND of the settings).
// Empty when all can be written (and on PostgreSQL, for the database).
QStringList unwritableForDesk(db::Db& db);

// The start-up warning listing them.
QString warning(const QStringList& places);

// The lines for the database's files alone, for the message of a refused write.
QStringList unwritableDatabase(const db::ConnectionSettings& settings);

} // namespace velmora::writechecks
