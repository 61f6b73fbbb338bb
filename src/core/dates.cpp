/*
 * Converts date-times to and from the database's text form and parses days typed by hand. Both
 * directions have a fast path that handles the fixed 19-character shape digit by digit, with Qt's
 * format functions as the fallback. Unusable input comes back as a null text or an invalid value,
 * so callers test the result.
 */
#include "dates.h"

#include <QStringList>

namespace velmora::dates {

namespace {

const QString canonicalFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Fills the digits from right to left with leading zeros and moves out past them: 7 with two
// digits becomes "07".
void put(char16_t*& out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += digits;
}

// Gives -1 at the first character that is not an ASCII digit. The caller makes sure the range lies
// inside the text.
int digitsAt(const QString& text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The canonical text read without a format parser (the common case, and a hot one when
// order lines are listed); none for any other text.
QDateTime fromCanonical(const QString& text) {
    // The length is tested first, which keeps the at() calls within the text.
    if (text.size() != 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' ||
        text.at(13) != u':' || text.at(16) != u':')
        return QDateTime();
    const int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0)
        return QDateTime();
    const QDate day(y, mo, d);
    const QTime time(h, mi, s);
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(day, time);
}

} // namespace

QString toSql(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    const QDate day = value.date();
    // Other years do not fit the four digits of the fixed buffer.
    if (day.year() < 1000 || day.year() > 9999)
        return value.toString(canonicalFormat);
    const QTime time = value.time();
    // The buffer starts uninitialized, so all 19 characters must be written below: 14 digits and 5
    // separators.
    QString text(19, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    put(out, day.year(), 4);
    *out++ = u'-';
    put(out, day.month(), 2);
    *out++ = u'-';
    put(out, day.day(), 2);
    *out++ = u' ';
    put(out, time.hour(), 2);
    *out++ = u':';
    put(out, time.minute(), 2);
    *out++ = u':';
    put(out, time.second(), 2);
    return text;
}

QString toSql(const QDate& day) {
    return toSql(QDateTime(day, QTime(0, 0)));
}

QDateTime fromSql(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return QDateTime();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        // The engine's value is wall-clock time without a zone: keep its fields as they are.
        const QDateTime dt = value.toDateTime();
        return QDateTime(dt.date(), dt.time());
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (QDateTime canonical = fromCanonical(text); canonical.isValid())
        return canonical;
    // Cutting at 19 characters drops fractions of a second: "2026-09-14 10:20:30.123" is read as
    // 10:20:30.
    QDateTime dt = QDateTime::fromString(text.left(19), canonicalFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && text.size() == 10)
            dt = QDateTime(day, QTime(0, 0));
    }
    // Rebuilding from date and time discards any offset the ISO parser read and keeps the clock
    // fields as written.
    return dt.isValid() ? QDateTime(dt.date(), dt.time()) : QDateTime();
}

void keepLocalTimeZone() {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

QDate typedDay(const QString& text) {
    const QString t = text.trimmed();
    int d = -1, m = -1, y = -1;
    // The test for dots is needed because "4.9.2026" is eight characters long too.
    if (t.size() == 8 && !t.contains(u'.')) {
        d = digitsAt(t, 0, 2);
        m = digitsAt(t, 2, 2);
        y = digitsAt(t, 4, 4);
    } else {
        const QStringList parts = t.split(u'.');
        if (parts.size() == 3 && parts[0].size() >= 1 && parts[0].size() <= 2 &&
            parts[1].size() >= 1 && parts[1].size() <= 2 && parts[2].size() == 4) {
            d = digitsAt(parts[0], 0, int(parts[0].size()));
            m = digitsAt(parts[1], 0, int(parts[1].size()));
            y = digitsAt(parts[2], 0, 4);
        }
    }
    // Still -1 when the text had neither shape, or when a part held something other than digits.
    if (d < 0 || m < 0 || y < 0)
        return QDate();
    const QDate day(y, m, d);
    if (!day.isValid() || day < firstTypedDay || day > lastTypedDay)
        return QDate();
    return day;
}

QDateTime short_dat(const QDateTime& value) {
    return QDateTime(value.date(), QTime(0, 0));
}

qint64 wholeMinutesBetween(const QDateTime& a, const QDateTime& b) {
    // An invalid time counts as 0 minutes, the same as two times less than a minute apart. From
    // 10:00:00 to 10:02:59 is 179 seconds, so 2.
    if (!a.isValid() || !b.isValid())
        return 0;
    return qAbs(a.secsTo(b)) / 60;
}

} // namespace velmora::dates
