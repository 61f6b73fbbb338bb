#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::db {

enum class ColumnType { AutoNumber, Long, Double, Currency, Text, DateTime };

struct Column {
    QString name;
    ColumnType type;
    int size = 0; // Text only
};

struct Table {
    QString name;
    std::vector<Column> columns;
};

struct Index {
    QString table;
    QString columns; // comma-separated
};

// The restaurant database: the nine tables with their exact names and columns, and the
// indexes that the queries filter, join and sort on. The only place the schema is written.
const std::vector<Table>& tables();
const std::vector<Index>& indexes();

// The size in characters of a text column of the schema; 0 for a column that is none.
int textSize(const QString& table, const QString& column);

// Names of this system's tables that already exist, in schema order.
QStringList existingTables(Db& db);

// Every missing table ("Shekvetebi") and missing column ("Shekvetebi.Tarigi").
QStringList missingSchemaParts(Db& db);

// Creates the tables, the indexes, the single settings row and the change counter
// (ensureChangeCounter) in one transaction. Throws
// DbError, touching nothing, when any of the tables already exists.
void createSchema(Db& db);

// For the programs at start-up: throws DbError naming the database and the command that
// creates it when the schema is missing or incomplete.
void requireSchema(Db& db);

} // namespace velmora::db
