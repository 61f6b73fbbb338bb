/*
 * Turns a raw request body into JSON and reads single members out of it as text, integers or
 * decimals. A body is first made valid UTF-8, then measured for nesting, and only then parsed.
 * Both numeric readers go through the member's text, so a quoted number and a bare one take the
 * same path. Malformed JSON does not throw while parsing; it shows up later as a missing member.
 */
#include "requestmembers.h"

#include "db/error.h"
#include "numbers.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora::service::members {

std::string bodyText(const std::string& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(QByteArrayView(body.data(), qsizetype(body.size())));
    // The decoder converts only when its result is assigned to a QString, so the error flag means
    // something only after that. Being stateless, it also counts a sequence cut off at the end as
    // an error.
    if (!utf8.hasError())
        return body;
    return QString::fromLatin1(body.data(), qsizetype(body.size())).toStdString();
}

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted outside strings; stops
// counting once past `limit`.
int nestingDepth(const std::string& text, int limit) {
    // "[[1],[2]]" gives 2, since the depth falls back between siblings while the deepest value
    // stays.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

json::Value parse(const std::string& body) {
    const std::string text = bodyText(body);
    // The parsed value is copied and written by recursion; a body nested deeper than any
    // device sends is refused before it is parsed.
    if (nestingDepth(text, maxNesting) > maxNesting)
        throw Error(QStringLiteral("მოთხოვნის JSON-ში %1-ზე მეტი ჩადგმული დონე არ შეიძლება.")
                        .arg(maxNesting));
    return json::Value::parse(text, nullptr, false);
}

// False for a non-object too, such as an array or the discarded value from a failed parse.
bool has(const json::Value& object, const char* name) {
    return object.is_object() && object.contains(name);
}

QString text(const json::Value& object, const char* name) {
    if (!has(object, name))
        throw Error(QStringLiteral("მოთხოვნას აკლია \"%1\".").arg(QString::fromUtf8(name)));
    const json::Value& v = object.at(name);
    switch (v.type()) {
    case json::Value::value_t::string:
        return QString::fromStdString(v.get<std::string>());
    case json::Value::value_t::number_integer:
        return QString::number(v.get<qint64>());
    case json::Value::value_t::number_unsigned:
        return QString::number(v.get<quint64>());
    case json::Value::value_t::number_float:
        return numbers::general(v.get<double>(), u'.');
    case json::Value::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Null gives an empty text, which the numeric readers then refuse.
    case json::Value::value_t::null:
        return QString();
    default: {
        QByteArray out;
        json::appendValue(out, v);
        return QString::fromUtf8(out);
    }
    }
}

std::optional<int> toInteger(const QString& text) {
    // The whole text, blanks around it aside: a sign and digits, nothing after them (a NUL
    // that would end the text for C included).
    QByteArray digits = text.trimmed().toUtf8();
    // from_chars takes "-" but not "+", so "+5" becomes "5". "+-5" keeps its plus and fails
    // instead of reading as -5.
    if (digits.startsWith('+') && digits.size() > 1 && digits[1] != '-')
        digits.remove(0, 1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond int, such as 2147483648, sets the error and gives none.
    if (digits.isEmpty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

int integer(const QString& text) {
    const std::optional<int> value = toInteger(text);
    if (!value)
        throw Error(QStringLiteral("'%1' არ არის მთელი რიცხვი.").arg(text));
    return *value;
}

int integer(const json::Value& object, const char* name) {
    return integer(text(object, name));
}

double decimal(const json::Value& object, const char* name) {
    const QString t = text(object, name);
    const QByteArray digits = t.trimmed().toUtf8();
    double value = 0;
    // from_chars also accepts "inf" and "nan", hence the finite check below; "1,5" stops at the
    // comma and is refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.isEmpty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
        throw Error(QStringLiteral("'%1' არ არის რიცხვი.").arg(t));
    return value;
}

} // namespace velmora::service::members
