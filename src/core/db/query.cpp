#include "db/query.h"

#include "dates.h"
#include "db/changes.h"
#include "db/failure.h"

#include <algorithm>

#include <QSqlError>
#include <QSqlRecord>

namespace velmora::db {

Query::Query(Db& db, const QString& sql) : db_(db), sql_(sql) {
    QSqlError failed;
    statement_ = db.prepared(sql, failed);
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
    statement_->query.finish();
    statement_->inUse = false;
}

void Query::fail(const QString& what) const {
    db_.fail(statement_->query.lastError(), QStringLiteral("%1\nSQL: %2").arg(what, sql_));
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
    if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(u'\0')))
        throw Error(nulInText);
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
        noteCommittedWrite();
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
    onRow_ = statement_->query.next();
    return onRow_;
}

QVariant Query::value(int index) const {
    if (!onRow_ || index < 0 || index >= columns_)
        return QVariant();
    return statement_->query.value(index);
}

QVariant Query::value(const QString& column) const {
    if (!onRow_)
        return QVariant();
    // Field names compare without case: PostgreSQL folds unquoted names to lower case.
    const int index = statement_->query.record().indexOf(column);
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
