// An answer's head written from a prepared answer, its body gzipped when the client takes it.
#include "outgoing.h"

#include "compression.h"
#include "pages.h"
#include "wire.h"

#include <boost/beast/core/string.hpp>

#include <array>
#include <utility>

namespace velmora::service {

namespace beast = boost::beast;

Outgoing serialize(const Prepared& answer, const Framing& framing, std::string_view keepAlive) {
    Outgoing out;
    // A never-ending answer ends only with the connection.
    const bool endless = answer.stream != nullptr;
    out.keep = framing.keepAlive && !endless;
    // A handler can force the close with its own Connection header. That header is dropped further
    // down, and its wish is written from `keep` instead.
    for (const auto& [name, value] : answer.headers)
        if (beast::iequals(name, "Connection") && beast::iequals(trimmed(value), "close"))
            out.keep = false;

    std::shared_ptr<const std::string> body = answer.body;
    const std::string_view contentEncoding = answer.header("Content-Encoding");
    bool gzipped = false;
    // Only a complete body is compressed: 204 and 304 carry none, and the bytes of a 206 are a
    // range of the uncompressed content. A body that already has a coding must not get a second
    // one.
    if (framing.gzip && !endless && body && !body->empty() && answer.status >= 200 &&
        answer.status != 204 && answer.status != 206 && answer.status != 304 &&
        contentEncoding.empty() && compression::compressible(answer.header("Content-Type"))) {
        body = std::make_shared<const std::string>(compression::gzip(*body));
        gzipped = true;
    }
    const std::size_t length = body ? body->size() : 0;

    // The server's own headers, in the same order as the answer's (by name).
    std::array<std::pair<std::string_view, std::string>, 5> extra;
    // Five slots suffice, as the two Connection cases exclude each other. The entries must be
    // added in name order, because the merge below does not sort them.
    std::size_t extras = 0;
    if (!out.keep)
        extra[extras++] = {"Connection", "close"};
    else if (framing.version == 10)
        extra[extras++] = {"Connection", "keep-alive"};
    if (gzipped)
        extra[extras++] = {"Content-Encoding", "gzip"};
    // This is the length after gzip.
    if (!endless)
        extra[extras++] = {"Content-Length", std::to_string(length)};
    if (out.keep)
        extra[extras++] = {"Keep-Alive", std::string(keepAlive)};
    if (gzipped && answer.header("Vary").empty())
        extra[extras++] = {"Vary", "Accept-Encoding"};

    std::string& h = out.head;
    h.reserve(160 + 48 * answer.headers.size());
    h += "HTTP/1.1 ";
    h += std::to_string(answer.status);
    h += ' ';
    h += reasonPhrase(int(answer.status));
    h += "\r\n";
    const auto line = [&h](std::string_view name, std::string_view value) {
        h += name;
        h += ": ";
        h += value;
        h += "\r\n";
    };
    std::size_t e = 0;
    for (const auto& [name, value] : answer.headers) {
        // These come from `extra` alone; a handler's Content-Length could be wrong once the body
        // is compressed.
        if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection") ||
            beast::iequals(name, "Keep-Alive") || beast::iequals(name, "Transfer-Encoding"))
            continue;
        // A Content-Encoding that names no coding makes a browser refuse the answer.
        if (beast::iequals(name, "Content-Encoding") && framing.browser && !namesCoding(value))
            continue;
        // Writes each own header that does not sort after this one. With Content-Type and ETag in
        // the answer, Content-Length goes before Content-Type, and Keep-Alive waits for the loop
        // after this one.
        while (e < extras && !nameBefore(name, extra[e].first))
            line(extra[e].first, extra[e].second), ++e;
        line(name, value);
    }
    for (; e < extras; ++e)
        line(extra[e].first, extra[e].second);
    h += "\r\n";

    out.body = std::move(body);
    // For HEAD the head still states the full length, but no body byte is counted for writing and
    // no stream is passed on.
    out.bodyLength = framing.head ? 0 : length;
    if (endless && !framing.head)
        out.stream = answer.stream;
    return out;
}

} // namespace velmora::service
