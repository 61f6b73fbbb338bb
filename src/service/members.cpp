/*
 * Reads JSON request bodies and converts their members to text, integers and decimals. A body is
 * first brought to UTF-8 and then parsed without exceptions; the number readers go through the
 * member's text, so 3 and "3" are taken alike. A missing member or an unfit number throws Error.
 */
#include "members.h"

#include "db/error.h"
#include "numbers.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>

namespace velmora::service::members {

std::string bodyText(const std::string& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion runs when its result becomes a QString, so this
    // must precede hasError(). Latin-1 then serves as the fallback for the whole body, as it gives
    // every byte a character: a lone E9 becomes "é".
    const QString decoded = utf8(QByteArrayView(body.data(), qsizetype(body.size())));
    if (!utf8.hasError())
        return body;
    return QString::fromLatin1(body.data(), qsizetype(body.size())).toStdString();
}

json::Value parse(const std::string& body) {
    // Malformed JSON gives a discarded value, which is no object, so has() answers false for it.
    return json::Value::parse(bodyText(body), nullptr, false);
}

bool has(const json::Value& object, const char* name) {
    return object.is_object() && object.contains(name);
}

QString text(const json::Value& object, const char* name) {
    if (!has(object, name))
        throw Error(QStringLiteral("The member \"%1\" is missing.").arg(QString::fromUtf8(name)));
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
    case json::Value::value_t::null:
        // Null reads as empty text, which integer() and decimal() then refuse.
        return QString();
    default: {
        QByteArray out;
        json::appendValue(out, v);
        return QString::fromUtf8(out);
    }
    }
}

std::optional<int> toInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int integer(const QString& text) {
    const std::optional<int> value = toInteger(text);
    if (!value)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *value;
}

int integer(const json::Value& object, const char* name) {
    return integer(text(object, name));
}

double decimal(const json::Value& object, const char* name) {
    const QString t = text(object, name);
    const QByteArray digits = t.trimmed().toUtf8();
    double value = 0;
    // from_chars stops at the first character that does not fit, so "2,5" ends early and is
    // refused by the comparison with the end. It also reads "inf" and "nan", hence isfinite().
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.isEmpty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(t));
    return value;
}

} // namespace velmora::service::members
