#pragma once

#include <boost/beast/http/fields.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::service {

using Fields = boost::beast::http::fields;

// A request read in full, as the service's handlers see it.
struct Request {
    std::string method;    // as sent ("GET")
    std::string target;    // as sent: the path and the query
    unsigned version = 11; // 10 or 11
    Fields headers;
    std::string body;
    std::string path; // percent-decoded, without the query
    // The query's fields (and a form body's), percent-decoded, "+" read as a blank.
    std::vector<std::pair<std::string, std::string>> params;
    std::string peer; // the client's address, numeric, from the socket
    // Who sent it, as the service counts its Idempotency-Keys and takes its turns at the
    // SQLite writer: the peer address, unless the service knows the client better.
    std::string client;
    unsigned short localPort = 0;
    // Set by the service's handler when it answered the request as coming from a known client:
    // the connection is then vouched for, and never closed to make room for another.
    bool vouched = false;

    bool hasHeader(std::string_view name) const;
    // The first header of that name; empty when there is none.
    std::string_view header(std::string_view name) const;
    // The first field of that name; empty when there is none.
    std::string param(std::string_view name) const;
};

// What a never-ending answer (an event stream) writes after its body: messages that come
// when they come, each written as it is.
class MessageSource {
public:
    using Listener = std::function<void(std::shared_ptr<const std::string> message)>;
    virtual ~MessageSource() = default;
    // Gives every message from now on to `listener`, on any thread, until the returned
    // holder is let go. The listener must not wait for anything. A null message ends the
    // stream: the connection is closed.
    virtual std::shared_ptr<void> subscribe(Listener listener) = 0;
};

// An answer as a handler makes it. The server adds Content-Length and the connection's
// headers, and may compress it (Content-Encoding gzip for a browser that asks).
struct Response {
    unsigned status = 200;
    Fields headers;

    // The body is shared, never copied: a kept answer and the connections writing it hold
    // the same text.
    void setBody(std::string text, std::string_view contentType = {});
    void setBody(std::shared_ptr<const std::string> text, std::string_view contentType = {});
    const std::string& body() const;
    const std::shared_ptr<const std::string>& sharedBody() const { return body_; }
    void clearBody() { body_.reset(); }

    // Set for a never-ending answer: after the body, the connection writes what the source
    // gives until the client goes (no Content-Length; the connection is not used again).
    std::shared_ptr<MessageSource> stream;

    // Replaces a header, or adds it.
    void set(std::string_view name, std::string_view value);
    // The header's value; empty when there is none.
    std::string_view get(std::string_view name) const;
    bool has(std::string_view name) const;
    void erase(std::string_view name);

private:
    std::shared_ptr<const std::string> body_;
};

// An answer ready to be written: its status, its headers ordered by name (letter case
// aside), its body. Kept answers are shared as they are.
struct Prepared {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<MessageSource> stream; // see Response::stream

    // The first header of that name; empty when there is none.
    std::string_view header(std::string_view name) const;
    std::size_t bodySize() const { return body ? body->size() : 0; }
};
std::shared_ptr<const Prepared> prepare(const Response& response);

// The text without blanks and tabs around it.
std::string_view trimmed(std::string_view text);
// The elements of a list ("gzip, br;q=0", "10.0.0.0/8,::1"), each trimmed, empty ones left
// out.
std::vector<std::string_view> listElements(std::string_view list, char separator = ',');

// Whether header name `a` sorts before `b`, letter case aside (Beast's iequals tells them equal).
bool nameBefore(std::string_view a, std::string_view b);

// Percent-decoding of a URL part; with `plusIsBlank`, "+" becomes a blank (query fields).
std::string percentDecoded(std::string_view text, bool plusIsBlank);
// The fields of a query or form text ("a=1&b=x+y"), decoded, in order.
void parseFields(std::string_view text, std::vector<std::pair<std::string, std::string>>& into);

} // namespace velmora::service
