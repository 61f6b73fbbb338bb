#include "db/query.h"

#include "dates.h"
#include "db/failure.h"

#include <algorithm>

#include <QSqlError>
#include <QSqlRecord>

namespace velmora::db {

Query::Query(Db& db, const QString& sql) : db_(db), sql_(sql), query_(db.handle()) {
    if (query_.prepare(sql))
        return;
    // Nothing has run yet: a connection that broke while idle is opened again.
    if (!reconnectable())
        fail(QStringLiteral("cannot prepare"));
    reconnect();
}

void Query::fail(const QString& what) const {
    db_.fail(query_.lastError(), QStringLiteral("%1\nSQL: %2").arg(what, sql_));
}

bool Query::reconnectable() const {
    return !db_.inTransaction() &&
           classify(db_.engine(), query_.lastError()) == Failure::ConnectionLost;
}

void Query::reconnect() {
    query_ = QSqlQuery();
    db_.reopen();
    query_ = QSqlQuery(db_.handle());
    if (!query_.prepare(sql_))
        fail(QStringLiteral("cannot prepare"));
    for (const auto& [name, value] : bound_)
        query_.bindValue(u':' + name, value);
}

Query& Query::bind(const QString& name, const QVariant& value) {
    // PostgreSQL cannot store the character at all and SQLite would cut the text at it:
    // refused on both, before anything is sent.
    if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(u'\0')))
        throw Error(nulInText);
    query_.bindValue(u':' + name, value);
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
    if (!query_.exec()) {
        // A read may simply be asked again; a write that may have reached the server may not.
        const bool read = sql_.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
        if (!read || !reconnectable())
            fail(QStringLiteral("statement failed"));
        reconnect();
        if (!query_.exec())
            fail(QStringLiteral("statement failed"));
    }
    onRow_ = query_.isSelect() && query_.next();
    // record() builds the whole row each time it is asked: count the columns once.
    columns_ = query_.isSelect() ? query_.record().count() : 0;
    return *this;
}

bool Query::next() {
    if (!onRow_)
        return false;
    onRow_ = query_.next();
    return onRow_;
}

QVariant Query::value(int index) const {
    if (!onRow_ || index < 0 || index >= columns_)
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
