#include "db/query.h"

#include "dates.h"
#include "db/changes.h"
#include "db/failure.h"
#include "db/lite.h"

#include <algorithm>

#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

namespace velmora::db {

Query::Query(Db& db, const QString& sql) : db_(db), sql_(sql) {
    QSqlError failed;
    statement_ = db.prepared(sql, failed);
    if (statement_ && statement_->lite) {
        // Nothing of the statement's last use stays: no row, no value bound.
        sqlite3_reset(statement_->lite);
        sqlite3_clear_bindings(statement_->lite);
    }
    if (statement_)
        return;
    // Nothing has run yet: a connection that broke while idle is opened again.
    if (db_.inTransaction() || classify(db_.engine(), failed) != Failure::ConnectionLost)
        db_.fail(failed, QStringLiteral("cannot prepare\nSQL: %1").arg(sql_));
    reconnect();
}

Query::~Query() {
    if (!statement_)
        return;
    // What the query left (rows not read, a read snapshot on SQLite) ends here, as when the
    // statement itself ended.
    finish();
    statement_->inUse = false;
}

void Query::fail(const QString& what) const {
    fail(statement_->query.lastError(), what);
}

void Query::fail(const QSqlError& error, const QString& what) const {
    db_.fail(error, QStringLiteral("%1\nSQL: %2").arg(what, sql_));
}

void Query::finish() {
    if (statement_->lite)
        sqlite3_reset(statement_->lite);
    else
        statement_->query.finish();
}

std::set<int> Query::integerSet(int index) {
    std::set<int> values;
    for (bool row = hasRow(); row; row = next())
        values.insert(integer(index));
    return values;
}

int Query::numRowsAffected() const {
    if (statement_->lite)
        return sqlite3_changes(db_.lite());
    return statement_->query.numRowsAffected();
}

Query& Query::forwardOnly() {
    if (!statement_->lite)
        statement_->query.setForwardOnly(true);
    return *this;
}

bool Query::step() {
    sqlite3_stmt* statement = statement_->lite;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QSqlError error = lite::lastError(db_.lite(), QStringLiteral("Unable to fetch row"));
    sqlite3_reset(statement);
    fail(error, QStringLiteral("statement failed"));
}

bool Query::reconnectable() const {
    return !db_.inTransaction() &&
           classify(db_.engine(), statement_->query.lastError()) == Failure::ConnectionLost;
}

void Query::reconnect() {
    statement_.reset();
    db_.reopen();
    QSqlError failed;
    statement_ = db_.prepared(sql_, failed);
    if (!statement_)
        db_.fail(failed, QStringLiteral("cannot prepare\nSQL: %1").arg(sql_));
    for (const auto& [name, value] : bound_)
        statement_->query.bindValue(u':' + name, value);
}

Query& Query::bind(const QString& name, const QVariant& value) {
    // PostgreSQL cannot store the character at all and SQLite would cut the text at it:
    // refused on both, before anything is sent.
    if (value.typeId() == QMetaType::QString &&
        static_cast<const QString*>(value.constData())->contains(QChar(u'\0')))
        throw Error(nulInText);
    if (statement_->lite) {
        // A statement that ran takes new values only from its start.
        if (ran_) {
            sqlite3_reset(statement_->lite);
            ran_ = false;
        }
        // A SQLite statement is never prepared again on a new connection (only a server's
        // connection is lost), so its values are bound and not kept.
        for (const auto& [parameter, position] : statement_->parameters)
            if (parameter == name) {
                if (lite::bind(statement_->lite, position, value) != SQLITE_OK)
                    fail(lite::lastError(db_.lite(), QStringLiteral("Unable to bind")),
                         QStringLiteral("cannot bind :%1").arg(name));
                return *this;
            }
        throw DbError(
            QStringLiteral("The statement has no parameter :%1.\nSQL: %2").arg(name, sql_));
    }
    statement_->query.bindValue(u':' + name, value);
    const auto same =
        std::find_if(bound_.begin(), bound_.end(), [&](const auto& b) { return b.first == name; });
    if (same == bound_.end())
        bound_.emplace_back(name, value);
    else
        same->second = value;
    return *this;
}

Query& Query::bindText(const QString& name, const QString& value) {
    return bind(name, value.isNull() ? QStringLiteral("") : value);
}

Query& Query::bindDateTime(const QString& name, const QDateTime& value) {
    return bind(name, value.isValid() ? QVariant(dates::toSql(value)) : QVariant());
}

Query& Query::bindDate(const QString& name, const QDate& day) {
    return bind(name, day.isValid() ? QVariant(dates::toSql(day)) : QVariant());
}

Query& Query::exec() {
    if (statement_->lite) {
        // Run again from the start when it ran before; the values bound stay.
        sqlite3_reset(statement_->lite);
        ran_ = true;
        columns_ = int(statement_->columnNames.size());
        onRow_ = step();
        // A write outside a transaction is committed now (a transaction counts its own).
        if (statement_->writes && !db_.inTransaction())
            noteCommittedWrite(db_);
        return *this;
    }
    if (!statement_->query.exec()) {
        // A read may simply be asked again; a write that may have reached the server may not.
        if (!statement_->read || !reconnectable())
            fail(QStringLiteral("statement failed"));
        reconnect();
        if (!statement_->query.exec())
            fail(QStringLiteral("statement failed"));
    }
    QSqlQuery& ran = statement_->query;
    const bool select = ran.isSelect();
    // A write outside a transaction is committed now (a transaction counts its own).
    if (statement_->writes && !db_.inTransaction())
        noteCommittedWrite(db_);
    onRow_ = select && ran.next();
    // record() builds the whole row each time it is asked: the columns are counted once per
    // statement.
    if (select && statement_->columns < 0)
        statement_->columns = ran.record().count();
    columns_ = select ? statement_->columns : 0;
    return *this;
}

bool Query::next() {
    if (!onRow_)
        return false;
    onRow_ = statement_->lite ? step() : statement_->query.next();
    return onRow_;
}

QVariant Query::value(int index) const {
    if (!onRow_ || index < 0 || index >= columns_)
        return QVariant();
    if (statement_->lite)
        return lite::value(statement_->lite, index);
    return statement_->query.value(index);
}

QVariant Query::value(const QString& column) const {
    if (!onRow_)
        return QVariant();
    // Field names compare without case: PostgreSQL folds unquoted names to lower case.
    const int index =
        statement_->lite
            ? int(std::find_if(statement_->columnNames.begin(), statement_->columnNames.end(),
                               [&](const QString& name) {
                                   return name.compare(column, Qt::CaseInsensitive) == 0;
                               }) -
                  statement_->columnNames.begin())
            : statement_->query.record().indexOf(column);
    if (statement_->lite && index >= columns_)
        throw DbError(QStringLiteral("The result has no column %1.\nSQL: %2").arg(column, sql_));
    if (statement_->lite)
        return lite::value(statement_->lite, index);
    if (index < 0)
        throw DbError(QStringLiteral("The result has no column %1.\nSQL: %2").arg(column, sql_));
    return statement_->query.value(index);
}

namespace {
int toInt(const QVariant& v) {
    return v.isNull() ? 0 : v.toInt();
}
double toDouble(const QVariant& v) {
    return v.isNull() ? 0.0 : v.toDouble();
}
QString toText(const QVariant& v) {
    return v.isNull() ? QStringLiteral("") : v.toString();
}
} // namespace

int Query::integer(const QString& column) const {
    return toInt(value(column));
}
double Query::number(const QString& column) const {
    return toDouble(value(column));
}
QString Query::text(const QString& column) const {
    return toText(value(column));
}
QDateTime Query::dateTime(const QString& column) const {
    return dates::fromSql(value(column));
}

int Query::integer(int index) const {
    return toInt(value(index));
}
double Query::number(int index) const {
    return toDouble(value(index));
}
QString Query::text(int index) const {
    return toText(value(index));
}
QDateTime Query::dateTime(int index) const {
    return dates::fromSql(value(index));
}

} // namespace velmora::db
