#include "dates.h"

namespace velmora::dates {

namespace {
const QString canonicalFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QString toSql(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    return value.toString(canonicalFormat);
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
    QDateTime dt = QDateTime::fromString(text.left(19), canonicalFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && text.size() == 10)
            dt = QDateTime(day, QTime(0, 0));
    }
    return dt.isValid() ? QDateTime(dt.date(), dt.time()) : QDateTime();
}

QDateTime short_dat(const QDateTime& value) {
    return QDateTime(value.date(), QTime(0, 0));
}

qint64 wholeMinutesBetween(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid())
        return 0;
    return qAbs(a.secsTo(b)) / 60;
}

} // namespace velmora::dates
