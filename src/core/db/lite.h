#pragma once

#include <QSqlError>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Statements of a SQLite connection run through the library itself rather than Qt's
// driver, which builds the result's whole record again at every execution (about 8 µs a
// statement, four times the statement itself). The connection stays Qt's: it is opened,
// closed and used for everything else through QSqlDatabase, and its library handle
// (QSqlDriver::handle()) is borrowed here.
namespace velmora::db::lite {

// The connection's last error in the shape Qt gives it, so that it is told apart and
// reported like any other (classify(), Db::fail()).
QSqlError lastError(sqlite3* connection, const QString& what);

// Binds a value the way Qt's driver does: integers and booleans as integers, floating point
// as doubles, texts as UTF-16 text, byte arrays as blobs, a null value as NULL, anything
// else as its text. Returns SQLite's result code.
int bind(sqlite3_stmt* statement, int position, const QVariant& value);

// The current row's column as Qt's driver gives it: integers as qlonglong, doubles, texts as
// QString, blobs as QByteArray, NULL as a null QVariant.
QVariant value(sqlite3_stmt* statement, int column);

} // namespace velmora::db::lite
