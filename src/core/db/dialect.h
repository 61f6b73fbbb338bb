#pragma once

#include "db/connectionfile.h"

#include <QString>

namespace velmora::db {

struct Column;

// The few places where SQLite and PostgreSQL need different SQL.
class Dialect {
public:
    explicit Dialect(Engine engine) : engine_(engine) {}

    Engine engine() const { return engine_; }

    // `column LIKE :param` on an integer column: the number is compared as its decimal text,
    // so "%" matches every row and "42" matches 42 but not 142.
    QString intLike(const QString& column, const QString& param) const;

    // `column LIKE :param` on a text column, ignoring case, with "%" and "_" as the only
    // special characters on both engines.
    QString textLike(const QString& column, const QString& param) const;

    // The column in a condition that must not pick the query's index: SQLite's planner has no
    // row counts and takes a date index even for a range that covers the whole table, where
    // another index (or the key order) serves better; "+column" keeps it from that index.
    // PostgreSQL chooses from its statistics: the column as it is.
    QString unindexed(const QString& column) const;

    // Appended to a SELECT inside a transaction to lock the rows it reads until the end of the
    // transaction (PostgreSQL); SQLite's BEGIN IMMEDIATE already holds the write lock.
    QString forUpdate() const;

    // The column's definition in CREATE TABLE.
    QString columnDefinition(const Column& column) const;

private:
    Engine engine_;
};

} // namespace velmora::db
