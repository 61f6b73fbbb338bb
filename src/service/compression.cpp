#include "compression.h"

#include "message.h"

#include <zlib.h>

#include <stdexcept>

namespace velmora::service::compression {

namespace {

// The weight of one Accept-Encoding element ("gzip;q=0.5"): 1 without one, 0 when it is
// unreadable.
double weight(std::string_view parameters) {
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view p = trimmed(parameters.substr(0, semicolon));
        if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
            const std::string_view value = p.substr(2);
            if (value.empty() || (value[0] != '0' && value[0] != '1'))
                return 0;
            // "0", "0.", "0.000": zero; anything else with a non-zero digit is above it.
            return value.find_first_of("123456789") == std::string_view::npos ? 0 : 1;
        }
        if (semicolon == std::string_view::npos)
            break;
        parameters.remove_prefix(semicolon + 1);
    }
    return 1;
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    bool accepted = false;
    bool named = false;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view element = acceptEncoding.substr(0, comma);
        const std::size_t semicolon = element.find(';');
        const std::string_view coding = trimmed(element.substr(0, semicolon));
        const double q =
            semicolon == std::string_view::npos ? 1 : weight(element.substr(semicolon + 1));
        if (sameName(coding, "gzip") || sameName(coding, "x-gzip")) {
            named = true;
            accepted = q > 0;
        } else if (coding == "*" && !named) {
            accepted = q > 0;
        }
        if (comma == std::string_view::npos)
            break;
        acceptEncoding.remove_prefix(comma + 1);
    }
    return accepted;
}

bool compressible(std::string_view contentType) {
    if (contentType.size() >= 5 && sameName(contentType.substr(0, 5), "text/"))
        return !sameName(trimmed(contentType.substr(0, contentType.find(';'))),
                         "text/event-stream");
    for (const char* type : {"image/svg+xml", "application/javascript", "application/json",
                             "application/xml", "application/xhtml+xml"})
        if (sameName(contentType, type))
            return true;
    return false;
}

std::string gzip(std::string_view text) {
    z_stream z{};
    // 15 bits of window, +16: the gzip wrapper; level 6, zlib's default.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start");
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t written = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("zlib cannot compress");
    out.resize(written);
    return out;
}

} // namespace velmora::service::compression
