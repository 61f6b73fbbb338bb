#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace velmora::dates {

// The one shape in which date-times are written to the database and bound to statements on
// both engines: "yyyy-MM-dd HH:mm:ss", local time, no time zone. A date-only value is that
// day at 00:00:00, so a line dated D is found by the range D..D, and text comparison on
// SQLite orders the same way as the dates do.
QString toSql(const QDateTime& value);
QString toSql(const QDate& day);

// A date-time as an engine returns it (canonical text on SQLite, a timestamp on PostgreSQL).
// Null or unreadable values give an invalid QDateTime.
QDateTime fromSql(const QVariant& value);

// The date part of a date-time: the same day at 00:00.
QDateTime short_dat(const QDateTime& value);

// Whole minutes between two times, counted from the earlier one, leftover seconds dropped.
qint64 wholeMinutesBetween(const QDateTime& a, const QDateTime& b);

} // namespace velmora::dates
