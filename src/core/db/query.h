#pragma once

#include "db/database.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <set>
#include <utility>
#include <vector>

namespace velmora::db {

// Why a text holding the character U+0000 is refused (velmora::Error) when it is bound.
inline const QString nulInText =
    QStringLiteral("ტექსტი არ შეიძლება შეიცავდეს ნულოვან სიმბოლოს (U+0000).");

// A prepared statement with named parameters (":name") that throws DbError on failure and
// reads fields by the shared reading rule: a null field, or any field while there is no
// current row (an empty result), reads as 0, 0.0, the empty text or an invalid date-time.
// Outside a transaction, a connection found broken while preparing, or while running a
// SELECT, is opened again and the statement is run once more. Failures throw what
// Db::fail() says. The statement is prepared once per connection and reused by later
// queries of the same SQL (Db::prepared); it is released for them when the query ends.
class Query {
public:
    Query(Db& db, const QString& sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(const QString& name, const QVariant& value);
    Query& bindText(const QString& name, const QString& value); // never null
    Query& bindDateTime(const QString& name, const QDateTime& value);
    Query& bindDate(const QString& name, const QDate& day);

    // Runs the statement; the first row is current when there is one.
    Query& exec();
    // Moves to the next row; false after the last.
    bool next();
    bool hasRow() const { return onRow_; }

    int integer(const QString& column) const;
    double number(const QString& column) const;
    QString text(const QString& column) const;
    QDateTime dateTime(const QString& column) const;
    QVariant value(const QString& column) const; // raw; null when absent

    int integer(int index) const;
    double number(int index) const;
    QString text(int index) const;
    QDateTime dateTime(int index) const;
    QVariant value(int index) const;

    // The integers of one column in this and every later row (reads them all).
    std::set<int> integerSet(int index = 0);

    int numRowsAffected() const;
    // Releases the statement: needed after RETURNING on SQLite before the write lock goes.
    void finish();
    // The number of columns of the result.
    int columns() const { return columns_; }
    // Rows are read once, forward, and not kept by the driver (set before exec(); SQLite
    // statements are always read so).
    Query& forwardOnly();

private:
    [[noreturn]] void fail(const QString& what) const;
    [[noreturn]] void fail(const QSqlError& error, const QString& what) const;
    // SQLite: takes the next row from the library; false after the last.
    bool step();
    // Whether the last failure may be cured by opening the connection again.
    bool reconnectable() const;
    void reconnect();

    Db& db_;
    QString sql_;
    std::shared_ptr<Db::Prepared> statement_;
    std::vector<std::pair<QString, QVariant>> bound_;
    bool onRow_ = false;
    bool ran_ = false; // SQLite: the statement has run since values were last bound
    int columns_ = 0;  // of the result
};

} // namespace velmora::db
