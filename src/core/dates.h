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

// The days a person may type or pick in the desk's date boxes: 1 January 1900 to
// 31 December 2099. A year outside is taken for a slip of the keyboard.
inline const QDate firstTypedDay{1900, 1, 1};
inline const QDate lastTypedDay{2099, 12, 31};

// A day typed as the desk shows it, "dd.MM.yyyy" ("14.09.2026", also "4.9.2026"), or as its
// eight digits without the dots ("14092026"); blanks around it are ignored. An invalid QDate
// when the text is no such day: another shape, a day that does not exist ("31.02.2026"), a
// year outside firstTypedDay..lastTypedDay.
QDate typedDay(const QString& text);

// Whole minutes between two times, counted from the earlier one, leftover seconds dropped.
qint64 wholeMinutesBetween(const QDateTime& a, const QDateTime& b);

// Makes the C library read the local time zone once instead of at every conversion: with
// TZ unset it looks at /etc/localtime again each time (a stat per local time). Sets TZ to
// ":/etc/localtime" when TZ is unset; the zone is then the one of the program's start. Call
// at the very start of main, before any thread exists.
void keepLocalTimeZone();

} // namespace velmora::dates
