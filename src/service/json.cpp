/*
 * Writes compact JSON by appending to a byte array. appendValue walks a parsed value recursively,
 * handing strings to appendString and doubles to appendNumber, and Rows uses the same helpers to
 * build an array of objects piece by piece. Each object in Rows has to be started with row()
 * before members are added, and text() supplies the closing brackets without changing the stored
 * text.
 */
#include "json.h"

#include "numbers.h"

namespace velmora::service::json {

void appendString(QByteArray& out, const QString& text) {
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so none can be mistaken for a quote, backslash or control character.
    for (char c : utf8) {
        // Where char is signed, those high bytes are negative and would pass the test for control
        // characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNumber(QByteArray& out, double value) {
    out += numbers::general(value, u'.').toLatin1();
}

void appendValue(QByteArray& out, const Value& v) {
    switch (v.type()) {
    case Value::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, QString::fromStdString(key));
            out += ':';
            appendValue(out, member);
        }
        out += '}';
        break;
    }
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const Value& element : v) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        break;
    }
    case Value::value_t::string:
        appendString(out, QString::fromStdString(v.get<std::string>()));
        break;
    case Value::value_t::number_integer:
        out += QByteArray::number(v.get<qint64>());
        break;
    // Kept apart from the signed case so that numbers above the qint64 range, such as
    // 18446744073709551615, keep their digits.
    case Value::value_t::number_unsigned:
        out += QByteArray::number(v.get<quint64>());
        break;
    case Value::value_t::number_float:
        appendNumber(out, v.get<double>());
        break;
    case Value::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    default:
        out += "null";
    }
}

namespace {
// Fills the field from its right end, padding with zeros, and moves `out` past it: 7 in 2 digits
// gives "07". Digits that do not fit are dropped, so the caller picks a sufficient width.
void put(char*& out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += digits;
}
} // namespace

QString tableDate(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    const QDate day = value.date();
    const QTime time = value.time();
    // put() below writes exactly four year digits, so other years are left to Qt's formatting.
    if (day.year() < 1000 || day.year() > 9999) {
        QString text = value.toString(QStringLiteral("dd.MM.yyyy"));
        if (time != QTime(0, 0))
            text += value.toString(QStringLiteral(" HH:mm:ss"));
        return text.replace(u'.', u'/');
    }
    // The longest text, "15/03/2018 18:45:00", has 19 characters; no terminator is needed because
    // the length is passed on.
    char buffer[20];
    char* out = buffer;
    put(out, day.day(), 2);
    *out++ = '/';
    put(out, day.month(), 2);
    *out++ = '/';
    put(out, day.year(), 4);
    // The comparison includes milliseconds: half a second past midnight is still written with "
    // 00:00:00".
    if (time != QTime(0, 0)) {
        *out++ = ' ';
        put(out, time.hour(), 2);
        *out++ = ':';
        put(out, time.minute(), 2);
        *out++ = ':';
        put(out, time.second(), 2);
    }
    return QString::fromLatin1(buffer, out - buffer);
}

// Closes the object before it, not its own; the last one stays open until text(). Two rows grow as
// "[{", then "[{...},{", and text() adds "}]".
Rows& Rows::row() {
    if (rows_ > 0)
        body_ += "},";
    body_ += '{';
    ++rows_;
    rowHasMembers_ = false;
    return *this;
}

// Every member passes through here once, which is what places the commas. date() therefore leaves
// the name to text().
void Rows::name(const char* name) {
    if (rowHasMembers_)
        body_ += ',';
    rowHasMembers_ = true;
    appendString(body_, QString::fromUtf8(name));
    body_ += ':';
}

Rows& Rows::integer(const char* n, qint64 value) {
    name(n);
    body_ += QByteArray::number(value);
    return *this;
}

Rows& Rows::number(const char* n, double value) {
    name(n);
    appendNumber(body_, value);
    return *this;
}

Rows& Rows::text(const char* n, const QString& value) {
    name(n);
    appendString(body_, value);
    return *this;
}

Rows& Rows::date(const char* n, const QDateTime& value) {
    return text(n, tableDate(value));
}

Rows& Rows::boolean(const char* n, bool value) {
    name(n);
    body_ += value ? "true" : "false";
    return *this;
}

Rows& Rows::value(const char* n, const Value& value) {
    name(n);
    appendValue(body_, value);
    return *this;
}

Rows& Rows::members(const Value& object) {
    for (const auto& [key, member] : object.items())
        value(key.c_str(), member);
    return *this;
}

} // namespace velmora::service::json
