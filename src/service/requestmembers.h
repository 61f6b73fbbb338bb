#pragma once

#include "json.h"

#include <QString>
#include <optional>
#include <string>

// Reading hand-held devices' request bodies. A member's value is taken as its text: the
// digits of a JSON number or the content of a JSON string, so "table": 5 and "table": "5"
// are the same. Failures throw velmora::Error with a Georgian message for the waiter's device,
// which the service answers with its 500 page.
namespace velmora::service::members {

// The body as UTF-8: kept when it is valid UTF-8, else read as Latin-1.
std::string bodyText(const std::string& body);

// Arrays and objects nest at most this deep in a body.
constexpr int maxNesting = 64;

// Parses a body; a value of type `discarded` when it is not valid JSON. Throws when arrays
// and objects nest deeper than `maxNesting`.
json::Value parse(const std::string& body);

bool has(const json::Value& object, const char* name);
// Throws when the member is missing.
QString text(const json::Value& object, const char* name);
// Throws when the member is missing or its text is not an integer.
int integer(const json::Value& object, const char* name);
// A decimal number written with "." (the service's own number format); throws when the
// member is missing or its text is not a number.
double decimal(const json::Value& object, const char* name);

// Texts read from a URL or a member: an integer, or none. The whole text must be the
// integer (blanks around it aside): "5x", "5.0" or "5" followed by a NUL are none.
std::optional<int> toInteger(const QString& text);
// The same, throwing ("'x' არ არის მთელი რიცხვი.") when the text is no integer.
int integer(const QString& text);

} // namespace velmora::service::members
