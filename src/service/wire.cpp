// The framing checks Beast does not do, a parsed request as the handlers see it, and the
// refusal pages.
#include "wire.h"

#include "compression.h"
#include "pages.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace velmora::service {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Compares without regard to case and ignores what follows the prefix, so
// "Application/X-WWW-Form-Urlencoded; charset=UTF-8" still counts as a form.
bool startsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && beast::iequals(text.substr(0, prefix.size()), prefix);
}

} // namespace

bool namesCoding(std::string_view value) {
    for (const std::string_view coding : listElements(value))
        if (!beast::iequals(coding, "identity") && coding.find('=') == std::string_view::npos)
            return true;
    return false;
}

// The first rule broken decides the status. Content coding is judged last, so a request that is
// also badly framed gets 400 or 501 rather than 415.
int checkHead(const Parser& parser, std::string_view raw, const Limits& l) {
    const auto& m = parser.get();
    if (m.target().size() > l.maxLine)
        return 414;
    int count = 0;
    int hosts = 0;
    bool transferCoding = false;
    bool contentCoding = false;
    for (const auto& f : m) {
        // Counts before comparing: exactly `maxHeaders` headers pass, and one more is refused.
        if (++count > l.maxHeaders || f.name_string().size() + f.value().size() + 2 > l.maxLine)
            return 431;
        if (f.name() == http::field::host)
            ++hosts;
        else if (f.name() == http::field::transfer_encoding)
            transferCoding = true;
        else if (f.name() == http::field::content_encoding)
            contentCoding = contentCoding || namesCoding(f.value());
    }
    // A header continued on the next line (a line feed followed by a blank).
    if (raw.find("\n ") != std::string_view::npos || raw.find("\n\t") != std::string_view::npos)
        return 400;
    // HTTP/1.1 needs exactly one Host; other versions may leave it out but not repeat it.
    if (m.version() == 11 ? hosts != 1 : hosts > 1)
        return 400;
    if (transferCoding) {
        // HTTP/1.0 has no chunked bodies; a message that has one cannot be framed.
        if (m.version() != 11)
            return 400;
        // "chunked" must stand alone, in any case of letters; "gzip, chunked" gets 501.
        if (!beast::iequals(trimmed(m[http::field::transfer_encoding]), "chunked"))
            return 501;
    }
    return contentCoding ? 415 : 0;
}

int headLimitStatus(const Parser& parser, std::string_view buffered, const Limits& limits) {
    // The parser may have taken the request line already.
    if (!parser.get().target().empty())
        return 431;
    const std::size_t lineEnd = buffered.find('\n');
    // The 1 leaves room for the carriage return. With a `maxLine` of 100, a line of 100 characters
    // ending in CR LF has its line feed at index 101, which is still within the limit, so the
    // headers are at fault: 431.
    return lineEnd == std::string_view::npos || lineEnd > limits.maxLine + 1 ? 414 : 431;
}

int statusOf(const boost::system::error_code& ec) {
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

// Takes the message apart, so the order matters: whatever is read from its header fields is read
// before they are moved into the result, and `f.gzip` keeps its default when Accept-Encoding is
// absent.
Request requestOf(Parser::value_type&& message, Framing& f) {
    Request r;
    r.method = std::string(message.method_string());
    r.target = std::string(message.target());
    r.version = message.version();
    f.head = message.method() == http::verb::head;
    f.version = r.version;
    f.keepAlive = message.keep_alive();
    if (const auto it = message.find(http::field::accept_encoding); it != message.end())
        f.gzip = compression::acceptsGzip(it->value());
    f.browser = message.find("Sec-Fetch-Mode") != message.end();
    r.body = std::move(message.body());
    r.headers = std::move(static_cast<Fields&>(message.base()));
    // For "/menu?x=1" the path comes from "/menu" and the parameters from "x=1". Without a
    // question mark `query` is npos, so substr() takes the whole target as the path. `r.target`
    // itself keeps the undecoded form.
    const std::size_t query = r.target.find('?');
    r.path = percentDecoded(std::string_view(r.target).substr(0, query), false);
    if (query != std::string::npos)
        parseFields(std::string_view(r.target).substr(query + 1), r.params);
    // A form's fields are read like the query's.
    if (startsWithLetters(r.header("Content-Type"), "application/x-www-form-urlencoded"))
        parseFields(r.body, r.params);
    return r;
}

QString refusalMessage(int status, const Limits& limits) {
    switch (status) {
    case 403:
        return QStringLiteral("ამ მისამართიდან სერვისთან დაკავშირება არ შეიძლება.");
    case 408:
        return QStringLiteral("მოთხოვნა დროულად ვერ მოვიდა.");
    case 413:
        // Whole kilobytes, rounded down: a limit of 1536 bytes is shown as 1.
        return QStringLiteral("მოთხოვნის შიგთავსი %1 კბ-ზე დიდი ვერ იქნება.")
            .arg(limits.maxBody / 1024);
    case 414:
        return QStringLiteral("მოთხოვნის მისამართი ზედმეტად გრძელია.");
    case 415:
        return QStringLiteral("შეკუმშული შიგთავსი არ მიიღება.");
    case 431:
        return QStringLiteral("მოთხოვნის სათაურები ზედმეტად დიდია.");
    case 501:
        return QStringLiteral("შიგთავსის გადაცემის ეს წესი არ მიიღება.");
    case 503:
        return QStringLiteral("ამ მისამართიდან ზედმეტად ბევრი კავშირია გახსნილი.");
    // Serves 400 and any status without a text of its own.
    default:
        return QStringLiteral("მოთხოვნა არასწორად არის შედგენილი.");
    }
}

// These three texts can be passed to refusal() as `message` where the status's own does not fit:
// the one for 503 speaks of too many connections from one address.
const QString busyReceiving =
    QStringLiteral("სერვისი ახლა სხვა მოთხოვნებს იღებს; სცადეთ ცოტა ხანში.");
const QString tooManyConnections =
    QStringLiteral("სერვისთან ზედმეტად ბევრი კავშირია გახსნილი; სცადეთ ცოტა ხანში.");
const QString overloaded =
    QStringLiteral("სერვისი ახლა გადატვირთულია და მოთხოვნას ვერ ასრულებს; სცადეთ ცოტა ხანში.");

// Builds the whole answer without needing a parsed request, so it also works when the head could
// not be read.
Outgoing refusal(int status, const QString& message, bool retryLater, const Limits& limits,
                 std::string_view keepAlive) {
    Response r;
    r.status = unsigned(status);
    r.setBody(
        statusPage(status, message.isEmpty() ? refusalMessage(status, limits) : message, QString())
            .toStdString(),
        "text/html; charset=UTF-8");
    // `retryLater` has no effect with any other status.
    if (retryLater && status == 503)
        r.set("Retry-After", "1");
    Framing framing;
    // The refused request may be partly unread or badly framed, so where a next one would begin on
    // this connection is not known.
    framing.keepAlive = false;
    return serialize(*prepare(r), framing, keepAlive);
}

} // namespace velmora::service
