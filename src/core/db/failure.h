#pragma once

#include "db/connectionfile.h"

#include <QSqlError>
#include <QString>

namespace velmora::db {

// What a failed statement or connection attempt means for the program.
enum class Failure {
    ConnectionLost, // the server cannot be reached or the connection broke
    LockTimeout,    // a lock was not granted within the lock timeout
    ReadOnly,       // the database refuses writes
    Other,          // the statement itself failed
};

Failure classify(Engine engine, const QSqlError& error);

// The database's own words for an error, first line only, without the engine's severity
// prefix: no SQL, no connection details.
QString databaseWords(const QSqlError& error);

// Texts of the errors a waiter or cashier may read.
namespace messages {
QString connectionLost();
QString commitUncertain();
QString lockTimeout();
QString readOnly();
QString fileGone();
QString failed(const QSqlError& error); // a statement failed: the database's words
} // namespace messages

} // namespace velmora::db
