/*
 * A small blocking HTTP/1.1 client for tests, built on Boost.Asio and Beast. The verb methods
 * build a Request and pass it to Client::send, which hands it to Impl::send; that writes the
 * request as text, reuses or opens a connection and runs one exchange on it. Connecting, sending
 * and reading are asynchronous operations each run to their end on a private io_context, because
 * the time limits of a tcp_stream act only on those. Failures come back as a Result with an error
 * text, not as exceptions. The connection, its read buffer and the reuse flag are shared by
 * successive requests without a lock, so one client handles one request at a time.
 */
#include "httpclient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace velmora::test::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Header names ignore case, and only ASCII letters are folded, whatever the C locale:
// "Content-Length" equals "content-length".
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Gives the first match, or null so that a missing header differs from an empty one. The pointer
// refers into the given headers and holds only while they are unchanged.
const std::string* findHeader(const Headers& headers, const std::string& name) {
    for (const auto& [n, v] : headers) {
        if (sameName(n, name))
            return &v;
    }
    return nullptr;
}

// Percent-encodes the UTF-8 bytes of s, keeping the unreserved characters.
std::string encodeQueryPart(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        // Plain char may be signed, and a byte such as 0xE1 would then be negative and index
        // outside the digits. As unsigned it gives hex[14] and hex[1], so "%E1".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string withQuery(const std::string& path, const Params& params) {
    if (params.empty())
        return path;
    std::string target = path;
    // A path that already has a query is extended: "/a?x=1" with y = 2 becomes "/a?x=1&y=2". The
    // path itself is not encoded, only the names and values.
    char separator = target.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : params) {
        target += separator;
        target += encodeQueryPart(name);
        target += '=';
        target += encodeQueryPart(value);
        separator = '&';
    }
    return target;
}

bool isTimeout(const error_code& ec) {
    return ec == beast::error::timeout;
}

} // namespace

bool Response::has_header(const std::string& name) const {
    return findHeader(headers, name) != nullptr;
}

// A missing header and an empty one both give an empty string; has_header() tells them apart.
std::string Response::get_header_value(const std::string& name) const {
    const std::string* value = findHeader(headers, name);
    return value ? *value : std::string();
}

// Having an answer does not mean success: a 404 or 500 is made into a Result here as well.
Result::Result(Response r) : response_(std::move(r)), answered_(true) {}

Result Result::failed(std::string why) {
    Result r;
    r.error_ = std::move(why);
    return r;
}

// Leaves exactly one header of this name: the first match keeps its place and gets the value,
// later ones are removed, and without a match it is appended.
void Request::set_header(const std::string& name, const std::string& value) {
    bool set = false;
    for (auto it = headers.begin(); it != headers.end();) {
        if (!sameName(it->first, name)) {
            ++it;
        } else if (!set) {
            it->second = value;
            set = true;
            ++it;
        } else {
            it = headers.erase(it);
        }
    }
    if (!set)
        headers.emplace_back(name, value);
}

// The settings and the one connection of a client. The stream exists only between connect() and
// disconnect(), and stillOpen() and exchange() need it to be there.
struct Client::Impl {
    std::string host;
    int port = 0;
    bool keepAlive = false;
    bool noDelay = true;
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds readTimeout{60};
    std::chrono::seconds writeTimeout{60};
    std::string localAddress;

    // Declared before the stream because members are destroyed in reverse order, and the stream
    // must go before the context it works on.
    net::io_context ioc;
    std::optional<beast::tcp_stream> stream;
    // May hold bytes read beyond the end of one answer, so it is kept between reads on a
    // connection and emptied when that connection is dropped.
    beast::flat_buffer buffer;
    // The open connection may carry another request.
    bool reusable = false;

    Impl(std::string h, int p) : host(std::move(h)), port(p) {}

    std::string where() const { return host + ":" + std::to_string(port); }

    // Runs one asynchronous operation to its end and gives its outcome.
    template <class Start> error_code run(Start start) {
        error_code result = net::error::operation_aborted;
        // Once run() has used up its work the context counts as stopped; without a restart the
        // next run() would return at once and the operation would never finish.
        ioc.restart();
        // The handler takes whatever follows the error code, such as a byte count. It may write to
        // a local variable because run() returns only after it has been called.
        start([&result](error_code ec, auto&&...) { result = ec; });
        ioc.run();
        return result;
    }

    // May be called without a connection. Shutdown errors are ignored, as the other side may be
    // gone already.
    void disconnect() {
        if (stream) {
            error_code ignored;
            stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream->close();
            stream.reset();
        }
        buffer.clear();
        reusable = false;
    }

    // False when the server has closed the idle connection or it failed.
    bool stillOpen() {
        tcp::socket& socket = stream->socket();
        error_code ec;
        // A healthy idle connection has nothing to read, so a blocking receive would wait here.
        socket.non_blocking(true, ec);
        if (ec)
            return false;
        char c;
        // Peeking leaves a waiting byte for the real read. Nothing to read yet means open; an end
        // of stream or another error means the connection cannot be reused.
        const std::size_t n = socket.receive(net::buffer(&c, 1), tcp::socket::message_peek, ec);
        error_code ignored;
        socket.non_blocking(false, ignored);
        return ec == net::error::would_block || (!ec && n > 0);
    }

    // Connects to the first address of the host that answers; "" or why not.
    std::string connect() {
        // Drops the old connection first, so that none of its buffered bytes are taken for the
        // start of a new answer.
        disconnect();
        std::optional<tcp::endpoint> local;
        if (!localAddress.empty()) {
            error_code ec;
            const net::ip::address a = net::ip::make_address(localAddress, ec);
            if (ec)
                return "invalid local address " + localAddress;
            // Port 0 lets the system choose the local port.
            local.emplace(a, 0);
        }

        std::vector<tcp::endpoint> endpoints;
        error_code ec;
        const net::ip::address literal = net::ip::make_address(host, ec);
        if (!ec) {
            endpoints.emplace_back(literal, static_cast<unsigned short>(port));
        } else {
            tcp::resolver resolver(ioc);
            const auto found = resolver.resolve(host, std::to_string(port), ec);
            if (ec)
                return "cannot resolve " + host + ": " + ec.message();
            for (const auto& entry : found)
                endpoints.push_back(entry.endpoint());
        }

        // One deadline for all addresses together: if the first takes 4 of 10 seconds to refuse,
        // the next has 6 left. Resolving the name came before and does not count.
        const Clock::time_point deadline = Clock::now() + connectTimeout;
        // This text remains only if no address gets as far as a connection attempt.
        std::string why = "no address of " + host + " fits the local address " + localAddress;
        for (const tcp::endpoint& endpoint : endpoints) {
            if (local && local->protocol() != endpoint.protocol())
                continue;
            stream.emplace(ioc);
            tcp::socket& socket = stream->socket();
            // Opened here and not by async_connect, since the option and the local address must be
            // set on an open socket before it connects.
            socket.open(endpoint.protocol(), ec);
            if (!ec && noDelay)
                socket.set_option(tcp::no_delay(true), ec);
            if (ec) {
                disconnect();
                return "cannot set up a socket: " + ec.message();
            }
            if (local)
                socket.bind(*local, ec);
            if (ec) {
                disconnect();
                return "cannot bind to " + localAddress + ": " + ec.message();
            }
            stream->expires_at(deadline);
            ec = run([&](auto handler) { stream->async_connect(endpoint, std::move(handler)); });
            if (!ec) {
                // Otherwise the connect deadline would still hang over the stream when it is used
                // next.
                stream->expires_never();
                return std::string();
            }
            why = isTimeout(ec) ? "connecting to " + where() + " timed out"
                                : "cannot connect to " + where() + ": " + ec.message();
            disconnect();
            // A timeout means that the shared deadline has passed, so further addresses would have
            // no time left.
            if (isTimeout(ec))
                break;
        }
        return why;
    }

    // Headers given by the caller win: Host, Content-Length and Connection are added only where
    // they are missing.
    std::string format(const Request& request) const {
        std::string text = request.method + ' ' + request.path + " HTTP/1.1\r\n";
        const auto add = [&text](const std::string& name, const std::string& value) {
            text += name;
            text += ": ";
            text += value;
            text += "\r\n";
        };
        if (!findHeader(request.headers, "Host")) {
            // An IPv6 address needs brackets to set its colons apart from the port: "::1" with
            // port 8080 becomes "[::1]:8080".
            const bool v6 = host.find(':') != std::string::npos;
            add("Host", (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port));
        }
        for (const auto& [name, value] : request.headers)
            add(name, value);
        // These methods state a length even for an empty body, "Content-Length: 0", while a GET
        // without a body sends none.
        const bool bodyMethod =
            request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
        if ((!request.body.empty() || bodyMethod) &&
            !findHeader(request.headers, "Content-Length") &&
            !findHeader(request.headers, "Transfer-Encoding"))
            add("Content-Length", std::to_string(request.body.size()));
        if (!keepAlive && !findHeader(request.headers, "Connection"))
            add("Connection", "close");
        text += "\r\n";
        text += request.body;
        return text;
    }

    // One exchange on the open connection. Sets retry when the connection turned out to be
    // closed before any of the answer came.
    Result exchange(const std::string& text, bool head, bool& retry) {
        retry = false;
        stream->expires_after(writeTimeout);
        error_code ec = run([&](auto handler) {
            net::async_write(*stream, net::buffer(text), std::move(handler));
        });
        if (ec) {
            retry = !isTimeout(ec);
            return Result::failed(isTimeout(ec) ? "sending the request timed out"
                                                : "cannot send the request: " + ec.message());
        }

        // The limit covers the whole answer with any interim ones before it, so a server sending a
        // little at a time cannot stretch it.
        const Clock::time_point deadline = Clock::now() + readTimeout;
        stream->expires_at(deadline);
        // Interim (1xx) answers come before the real one, except for 101.
        for (bool interim = false;; interim = true) {
            // A parser reads a single message, so each round needs a new one; bytes already
            // received for the next message wait in the buffer.
            beast::http::response_parser<beast::http::string_body> parser;
            parser.header_limit(1024 * 1024);
            parser.body_limit(256 * 1024 * 1024);
            // The answer to HEAD may state a length but has no body; without this the read would
            // wait for one.
            parser.skip(head);
            ec = run([&](auto handler) {
                beast::http::async_read(*stream, buffer, parser, std::move(handler));
            });
            if (ec) {
                if (isTimeout(ec))
                    return Result::failed("the answer did not come in time");
                // Sending again is considered only when not a byte of an answer was seen. After
                // that the server has taken up the request, and a second copy could carry it out
                // twice.
                retry = !interim && !parser.got_some() && buffer.size() == 0;
                if (ec == beast::http::error::end_of_stream)
                    return Result::failed("the server closed the connection without answering");
                return Result::failed("cannot read the answer: " + ec.message());
            }
            const auto& message = parser.get();
            const int status = message.result_int();
            if (status >= 100 && status < 200 && status != 101)
                continue;

            Response response;
            response.status = status;
            response.reason = std::string(message.reason());
            // Repeated names such as Set-Cookie stay separate entries. The strings are copied
            // because the parser ends with this round.
            for (const auto& field : message)
                response.headers.emplace_back(std::string(field.name_string()),
                                              std::string(field.value()));
            // Both sides must agree: the client's setting, and an answer that neither asks to
            // close nor ends its body by closing.
            reusable = keepAlive && parser.keep_alive();
            response.body = std::move(parser.get().body());
            stream->expires_never();
            return Result(std::move(response));
        }
    }

    Result send(const Request& request) {
        const std::string text = format(request);
        const bool head = request.method == "HEAD";
        bool fresh = false;
        // The order counts: stillOpen() uses the stream, so its existence is checked first.
        if (!stream || !reusable || !stillOpen()) {
            if (std::string why = connect(); !why.empty())
                return Result::failed(why);
            fresh = true;
        }
        bool retry = false;
        Result result = exchange(text, head, retry);
        // A kept connection can be closed by the server just after the check above, so the request
        // is sent once more on a new one. On a connection that was new already, the failure is
        // reported as it is.
        if (!result && retry && !fresh) {
            if (std::string why = connect(); !why.empty())
                return Result::failed(why);
            result = exchange(text, head, retry);
        }
        // Both conditions are needed: after a failed exchange on a kept connection, reusable is
        // still true from the request before.
        if (!result || !reusable)
            disconnect();
        return result;
    }
};

Client::Client(std::string host, int port) : impl_(std::make_unique<Impl>(std::move(host), port)) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

void Client::set_keep_alive(bool on) {
    impl_->keepAlive = on;
}

// Used at the next connect; a connection already open is not affected.
void Client::set_connection_timeout(int seconds) {
    impl_->connectTimeout = std::chrono::seconds(seconds);
}

void Client::set_read_timeout(int seconds) {
    impl_->readTimeout = std::chrono::seconds(seconds);
}

void Client::set_write_timeout(int seconds) {
    impl_->writeTimeout = std::chrono::seconds(seconds);
}

// Takes an IP address, not the name of an interface, which connect() would reject. An open
// connection keeps the address it has.
void Client::set_interface(const std::string& localAddress) {
    impl_->localAddress = localAddress;
}

void Client::set_tcp_nodelay(bool on) {
    impl_->noDelay = on;
}

Result Client::Get(const std::string& path) {
    return send(Request{"GET", path, {}, {}});
}

Result Client::Get(const std::string& path, const Headers& headers) {
    return send(Request{"GET", path, headers, {}});
}

Result Client::Get(const std::string& path, const Params& params, const Headers& headers) {
    return send(Request{"GET", withQuery(path, params), headers, {}});
}

Result Client::Post(const std::string& path, const std::string& body,
                    const std::string& contentType) {
    return Post(path, Headers{}, body, contentType);
}

Result Client::Post(const std::string& path, const Headers& headers, const std::string& body,
                    const std::string& contentType) {
    Request request{"POST", path, headers, body};
    // Replaces a Content-Type among the headers, so the argument wins; an empty one leaves the
    // headers as given.
    if (!contentType.empty())
        request.set_header("Content-Type", contentType);
    return send(request);
}

Result Client::Put(const std::string& path, const std::string& body,
                   const std::string& contentType) {
    return Put(path, Headers{}, body, contentType);
}

Result Client::Put(const std::string& path, const Headers& headers, const std::string& body,
                   const std::string& contentType) {
    Request request{"PUT", path, headers, body};
    if (!contentType.empty())
        request.set_header("Content-Type", contentType);
    return send(request);
}

Result Client::send(const Request& request) {
    if (!impl_)
        return Result::failed("the client was moved from");
    try {
        return impl_->send(request);
    } catch (const std::exception& e) {
        // An exception may leave an answer half read, so the connection is dropped and the next
        // request starts on a new one.
        impl_->disconnect();
        return Result::failed(std::string("request failed: ") + e.what());
    }
}

} // namespace velmora::test::http
