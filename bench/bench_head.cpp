// bench-head: an answer's wire form written by the service's own serialize() (the head by hand)
// against Beast's http::response and http::serializer, for the same answer and the same bytes: a
// million of each, for a small and a larger body (docs/service.md says why the head is written by
// hand).
#include "outgoing.h"
#include "pages.h"
#include "wire.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <iomanip>
#include <iostream>

using namespace velmora::service;
namespace http = boost::beast::http;
namespace beast = boost::beast;

struct BeastOut {
    http::response<http::span_body<const char>> res;
    std::size_t bytes = 0;
};

// The same decisions as serialize (no gzip asked), the head by Beast.
std::size_t beastWrite(const Prepared& answer, const Framing& framing, const std::string& keepAlive,
                       std::string* copy) {
    http::response<http::span_body<const char>> res;
    res.version(11);
    res.result(answer.status);
    res.reason(reasonPhrase(int(answer.status)));
    const bool keep = framing.keepAlive;
    const std::size_t length = answer.body ? answer.body->size() : 0;
    // Holds the headers that depend on the connection rather than on the answer. They must be
    // added in name order because the merge below walks them once from front to back; either value
    // of keep fills two slots.
    std::array<std::pair<std::string_view, std::string>, 5> extra;
    std::size_t extras = 0;
    if (!keep)
        extra[extras++] = {"Connection", "close"};
    extra[extras++] = {"Content-Length", std::to_string(length)};
    if (keep)
        extra[extras++] = {"Keep-Alive", keepAlive};
    std::size_t e = 0;
    // Merges the two header lists by name, which relies on answer.headers being sorted already.
    // With Cache-Control, Date and ETag there, Content-Length goes in just before Date. Beast
    // writes fields in the order of insertion, so this order decides whether the bytes can match
    // those of serialize.
    for (const auto& [name, value] : answer.headers) {
        while (e < extras && !nameBefore(name, extra[e].first))
            res.insert(extra[e].first, extra[e].second), ++e;
        res.insert(name, value);
    }
    // Adds what sorts after the last of the answer's headers, such as Keep-Alive after ETag.
    for (; e < extras; ++e)
        res.insert(extra[e].first, extra[e].second);
    res.body() = {answer.body->data(), length};
    // Keeps a reference to res, so res must outlive it.
    http::serializer<false, http::span_body<const char>> sr{res};
    beast::error_code ec;
    std::size_t total = 0;
    while (!sr.is_done()) {
        // Each call offers the buffers that are still to be written. Without the consume the
        // serializer would offer the same ones again and the loop would not end. The text is
        // copied only on request; the timed runs pass null and pay only for walking the buffers.
        sr.next(ec, [&](beast::error_code&, const auto& buffers) {
            const std::size_t n = boost::asio::buffer_size(buffers);
            if (copy)
                *copy += beast::buffers_to_string(buffers);
            total += n;
            sr.consume(n);
        });
    }
    return total;
}

int main() {
    for (std::size_t size : {200u, 10000u}) {
        Response r;
        r.setBody(std::string(size, 'x'), "application/json; charset=UTF-8");
        r.set("Cache-Control", "no-cache");
        r.set("ETag", "\"1a2b3c-42\"");
        r.set("Date", "Fri, 18 Dec 2026 03:00:00 GMT");
        // Prepared once outside the timed loops, so both sides start from the same finished answer
        // and only the writing is compared.
        const auto p = prepare(r);
        Framing f;
        const std::string ka = "timeout=5, max=1000";
        const Outgoing o = serialize(*p, f, ka);
        std::string beastBytes;
        // An untimed pass that collects Beast's bytes for the comparison. A difference does not
        // stop the run; it shows as "no" in the printed line.
        beastWrite(*p, f, ka, &beastBytes);
        const bool same = beastBytes == o.head + *o.body;
        const int n = 1000000;
        // Sums the lengths from both loops and ends up in the output, so the optimizer cannot drop
        // the work as unused.
        std::size_t sink = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            sink += serialize(*p, f, ka).size();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            sink += beastWrite(*p, f, ka, nullptr);
        auto t2 = std::chrono::steady_clock::now();
        // Nanoseconds per answer: a loop of 250 ms over a million answers gives 250.
        const double a = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
        const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / n;
        // The ratio is Beast's time over the handwritten one, so a value above 1 means Beast took
        // longer: 500 ns against 250 ns prints 2.00x.
        std::cout << "body " << size << " B: by hand " << std::fixed << std::setprecision(0) << a
                  << " ns, Beast response+serializer " << b << " ns (" << std::setprecision(2)
                  << b / a << "x), same bytes: " << (same ? "yes" : "no") << " (" << sink % 7
                  << ")\n";
    }
}
