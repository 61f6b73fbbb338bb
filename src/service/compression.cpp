/*
 * Decides whether an answer should be gzipped and does the compression with zlib. One test reads
 * the client's Accept-Encoding value, another the answer's content type, and the compressor works
 * in memory on a complete text in a single call. The functions keep no state between calls.
 */
#include "compression.h"

#include "message.h"

#include <boost/beast/core/string.hpp>
#include <zlib.h>

#include <stdexcept>

namespace velmora::service::compression {

namespace {

// The weight of one Accept-Encoding element's parameters ("q=0.5"): 1 without one, 0 when it
// is unreadable.
double weight(const std::vector<std::string_view>& parameters) {
    // Starts at 1 because element 0 is the coding's own name.
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const std::string_view p = parameters[i];
        if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
            const std::string_view value = p.substr(2);
            if (value.empty() || (value[0] != '0' && value[0] != '1'))
                return 0;
            // "0", "0.", "0.000": zero; anything else with a non-zero digit is above it.
            return value.find_first_of("123456789") == std::string_view::npos ? 0 : 1;
        }
    }
    return 1;
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    bool accepted = false;
    bool named = false;
    for (const std::string_view element : listElements(acceptEncoding)) {
        const std::vector<std::string_view> parts = listElements(element, ';');
        const std::string_view coding = parts.empty() ? std::string_view() : parts.front();
        if (boost::beast::iequals(coding, "gzip") || boost::beast::iequals(coding, "x-gzip")) {
            // An explicit name outranks "*" in either order: "gzip;q=0, *" is refused, and "*;q=0,
            // gzip" is accepted.
            named = true;
            accepted = weight(parts) > 0;
        } else if (coding == "*" && !named) {
            accepted = weight(parts) > 0;
        }
    }
    return accepted;
}

bool compressible(std::string_view contentType) {
    if (contentType.size() >= 5 && boost::beast::iequals(contentType.substr(0, 5), "text/"))
        return !boost::beast::iequals(trimmed(contentType.substr(0, contentType.find(';'))),
                                      "text/event-stream");
    for (const char* type : {"image/svg+xml", "application/javascript", "application/json",
                             "application/xml", "application/xhtml+xml"})
        if (boost::beast::iequals(contentType, type))
            return true;
    return false;
}

std::string gzip(std::string_view text) {
    // The zeroed structure leaves the allocator pointers null, which makes zlib use its own.
    z_stream z{};
    // 15 bits of window, +16: the gzip wrapper; level 6, zlib's default.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start");
    // deflateBound() gives the worst-case size for these settings, so one deflate() call with
    // Z_FINISH can complete. It needs the initialised stream.
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t written = z.total_out;
    // Frees zlib's state before the result is checked, so the throw below does not leak it.
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("zlib cannot compress");
    // Trims the worst-case buffer to the bytes really written.
    out.resize(written);
    return out;
}

} // namespace velmora::service::compression
