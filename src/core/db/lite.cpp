/*
 * Carries values and errors between Qt's types and SQLite's C interface. Parameters are bound
 * before a statement is stepped, and column values are read while it stands on a row. A failed
 * bind is returned as SQLite's result code, and the connection's current error can then be turned
 * into a QSqlError.
 */
#include "db/lite.h"

#include <sqlite3.h>

namespace velmora::db::lite {

// Must run right after the failure, since the next call on the connection may replace the error.
// The extended code becomes decimal text, the form classify() parses.
QSqlError lastError(sqlite3* connection, const QString& what) {
    return QSqlError(what,
                     QString::fromUtf8(connection ? sqlite3_errmsg(connection) : "no connection"),
                     QSqlError::StatementError,
                     QString::number(connection ? sqlite3_extended_errcode(connection) : 0));
}

namespace {

// The length is in bytes (3 UTF-16 units give 6); SQLITE_TRANSIENT makes SQLite copy them, so the
// text need not outlive the call.
int bindText(sqlite3_stmt* statement, int position, const QString& text) {
    return sqlite3_bind_text16(statement, position, text.utf16(),
                               int(text.size() * qsizetype(sizeof(char16_t))), SQLITE_TRANSIENT);
}

} // namespace

int bind(sqlite3_stmt* statement, int position, const QVariant& value) {
    if (value.isNull())
        return sqlite3_bind_null(statement, position);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Values above 2^63 - 1 wrap: 2^64 - 1 is stored as -1 and read back by value() as -1.
        return sqlite3_bind_int64(statement, position, sqlite3_int64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, position, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, position, bytes.constData(), int(bytes.size()),
                                 SQLITE_TRANSIENT);
    }
    case QMetaType::QString:
        return bindText(statement, position, *static_cast<const QString*>(value.constData()));
    default:
        return bindText(statement, position, value.toString());
    }
}

QVariant value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(statement, column);
        return QVariant(
            QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_NULL:
        return QVariant();
    default: {
        // Fetched before the byte count because this call may convert the text to UTF-16; 6 bytes
        // then make 3 characters.
        const void* text = sqlite3_column_text16(statement, column);
        const int bytes = sqlite3_column_bytes16(statement, column);
        return QVariant(QString(reinterpret_cast<const QChar*>(text), bytes / 2));
    }
    }
}

} // namespace velmora::db::lite
