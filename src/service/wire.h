// The wire beyond Beast's parser: the framing checks Beast does not do, a parsed request as the
// handlers see it, and the refusal pages.
#pragma once

#include "message.h"
#include "outgoing.h"
#include "requestbody.h"
#include "servicelimits.h"

#include <QString>

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

namespace velmora::service {

// Whether a Content-Encoding value names a coding (a parameter such as "charset=UTF-8", which
// some devices send, names none; neither does "identity").
bool namesCoding(std::string_view value);

// What the framing leaves to the service: sizes and counts, Host, obsolete line folding,
// transfer and content codings. `raw` is the head as it came. 0 when it may be read on.
int checkHead(const Parser& parser, std::string_view raw, const Limits& limits);
// The status of a head over its limit: 414 when the request line alone does not end
// within its own limit. `buffered` is what the parser has not taken.
int headLimitStatus(const Parser& parser, std::string_view buffered, const Limits& limits);
// The status a parser's error is refused with (the head's size is told apart by the caller).
int statusOf(const boost::system::error_code& ec);

// A request the parser read in full, as the handlers see it (without its peer), and what its
// answer's wire form takes from it (keepAlive: as the client asks).
Request requestOf(Parser::value_type&& message, Framing& framing);

// The text of a refusal page by its status.
QString refusalMessage(int status, const Limits& limits);
extern const QString busyReceiving;
extern const QString tooManyConnections;
extern const QString overloaded;
// A refusal: a short Georgian page (`message`, else the status's own) with
// "Connection: close"; a 503 `retryLater` has "Retry-After: 1".
Outgoing refusal(int status, const QString& message, bool retryLater, const Limits& limits,
                 std::string_view keepAlive);

} // namespace velmora::service
