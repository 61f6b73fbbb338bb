#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>
#include <optional>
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

// The one check of a text against the column it is written to: the Georgian message naming
// the field ("`field` 50 სიმბოლოზე გრძელი ვერ იქნება.") when the text has more characters than
// the column takes, else nothing. PostgreSQL refuses such a text and SQLite would keep it whole,
// so every text a program writes is checked here first, before anything of its work is written.
std::optional<QString> overLength(const QString& table, const QString& column, const QString& value,
                                  const QString& field);
// Throws velmora::Error with that message.
void requireFits(const QString& table, const QString& column, const QString& value,
                 const QString& field);

// Names of this system's tables that already exist, in schema order.
QStringList existingTables(Db& db);

// Whether the database has a table of that name (spelt as the programs write it, unquoted).
bool tableExists(Db& db, const QString& name);
// Whether the table has a column of that name (both spelt as the programs write them).
bool columnExists(Db& db, const QString& table, const QString& column);

// Every missing table ("Shekvetebi") and missing column ("Shekvetebi.Tarigi").
QStringList missingSchemaParts(Db& db);

// Creates the tables, the indexes, the single settings row, the change counter
// (ensureChangeCounter) and the service's request keys (ensureRequestKeys) in one
// transaction. Throws DbError, touching nothing, when any of the tables already exists.
void createSchema(Db& db);

// The indexes of indexes() that the database lacks, as "Shekvetebi(Tarigi, ID)". A database
// made before an index was added works without it, only slower on large tables.
QStringList missingIndexes(Db& db);

// How upgradeSchema() and `velmora-db check` name the change counter (ensureChangeCounter).
inline const QString changeCounterName =
    QStringLiteral("the change counter (table velmora_changes and its triggers)");

// Brings a database made by an older version up to the schema: creates the missing indexes
// and the change counter (ensureChangeCounter), and the service's request keys
// (ensureRequestKeys) in one transaction, and returns what it added as missingIndexes() names
// indexes (then changeCounterName, requestKeysName); changes no row. Throws
// DbError, touching nothing, when a table or a column is missing (that takes a person).
QStringList upgradeSchema(Db& db);

// For the programs at start-up: throws DbError naming the database and the command that
// creates it when a table or a column is missing. Missing indexes are not refused.
void requireSchema(Db& db);

} // namespace velmora::db
