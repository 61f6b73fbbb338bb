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

// Makes the C library read the local time zone once instead of at every conversion: with
// TZ unset it looks at /etc/localtime again each time (a stat per local time). Sets TZ to
// ":/etc/localtime" when TZ is unset; the zone is then the one of the program's start. Call
// at the very start of main, before any thread exists.
void keepLocalTimeZone();

} // namespace velmora::dates
