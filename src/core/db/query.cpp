#include "db/query.h"

#include "dates.h"

#include <QSqlError>
#include <QSqlRecord>

namespace velmora::db {

Query::Query(Db& db, const QString& sql) : db_(db), sql_(sql), query_(db.handle()) {
    if (!query_.prepare(sql))
        fail(QStringLiteral("cannot prepare"));
}

void Query::fail(const QString& what) const {
    throw DbError(QStringLiteral("%1: %2: %3\nSQL: %4")
                      .arg(db_.settings().describe(), what, query_.lastError().text(), sql_));
}

Query& Query::bind(const QString& name, const QVariant& value) {
    query_.bindValue(u':' + name, value);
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
    if (!query_.exec())
        fail(QStringLiteral("statement failed"));
    onRow_ = query_.isSelect() && query_.next();
    return *this;
}

bool Query::next() {
    if (!onRow_)
        return false;
    onRow_ = query_.next();
    return onRow_;
}

QVariant Query::value(int index) const {
    if (!onRow_ || index < 0 || index >= query_.record().count())
        return QVariant();
    return query_.value(index);
}

QVariant Query::value(const QString& column) const {
    if (!onRow_)
        return QVariant();
    // Field names compare without case: PostgreSQL folds unquoted names to lower case.
    const int index = query_.record().indexOf(column);
    if (index < 0)
        throw DbError(QStringLiteral("The result has no column %1.\nSQL: %2").arg(column, sql_));
    return query_.value(index);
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
