/*
 * Holds what requests and answers have in common: header and field lookup, shared bodies, and the
 * decoding of lists, URLs and forms. A handler fills a Response, and prepare() turns it into a
 * Prepared with sorted headers and the same body text. Lookups that find nothing give empty text,
 * so a caller who must tell an empty value from a missing one asks hasHeader() or has().
 */
#include "message.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <cctype>

namespace velmora::service {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// body() returns a reference, so the empty case needs a string that outlives the call.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

} // namespace

bool Request::hasHeader(std::string_view name) const {
    return headers.find(name) != headers.end();
}

std::string_view Request::header(std::string_view name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string_view() : std::string_view(it->value());
}

std::string Request::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return std::string();
}

void Response::setBody(std::string text, std::string_view contentType) {
    body_ = std::make_shared<const std::string>(std::move(text));
    // Without a content type, a Content-Type header set earlier stays as it is.
    if (!contentType.empty())
        set("Content-Type", contentType);
}

void Response::setBody(std::shared_ptr<const std::string> text, std::string_view contentType) {
    body_ = std::move(text);
    if (!contentType.empty())
        set("Content-Type", contentType);
}

const std::string& Response::body() const {
    return body_ ? *body_ : emptyText();
}

void Response::set(std::string_view name, std::string_view value) {
    headers.set(name, value);
}

std::string_view Response::get(std::string_view name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string_view() : std::string_view(it->value());
}

bool Response::has(std::string_view name) const {
    return headers.find(name) != headers.end();
}

void Response::erase(std::string_view name) {
    headers.erase(name);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The elements are views into `list`, whose text must outlive them. "gzip, ,br" gives "gzip" and
// "br".
std::vector<std::string_view> listElements(std::string_view list, char separator) {
    std::vector<std::string_view> elements;
    for (;;) {
        const std::size_t end = list.find(separator);
        if (const std::string_view e = trimmed(list.substr(0, end)); !e.empty())
            elements.push_back(e);
        if (end == std::string_view::npos)
            return elements;
        list.remove_prefix(end + 1);
    }
}

bool nameBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values, which a plain char above 0x7F can have.
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view Prepared::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (boost::beast::iequals(key, name))
            return value;
    return std::string_view();
}

std::shared_ptr<const Prepared> prepare(const Response& response) {
    auto p = std::make_shared<Prepared>();
    p->status = response.status;
    for (const auto& f : response.headers)
        p->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    // A stable sort keeps headers of one name, such as two Set-Cookie lines, in the order they
    // were added. serialize() merges its own headers into this order and relies on it.
    std::stable_sort(p->headers.begin(), p->headers.end(),
                     [](const auto& a, const auto& b) { return nameBefore(a.first, b.first); });
    p->body = response.sharedBody();
    p->stream = response.stream;
    return p;
}

std::string percentDecoded(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must be there: "%41" becomes "A", while "100%" and "%2G" keep their percent
        // sign as plain text. A decoded character skips the blank rule below, so "%2B" stays "+"
        // even with `plusIsBlank`.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plusIsBlank && c == '+' ? ' ' : c;
    }
    return out;
}

// Splits at "&" and the first "=" before decoding, so "%26" or "%3D" inside a value does not cut
// it. "a=1&&b" gives a with "1" and b with an empty value; the empty field is dropped.
void parseFields(std::string_view text, std::vector<std::pair<std::string, std::string>>& into) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view field = text.substr(0, amp);
        if (!field.empty()) {
            const std::size_t eq = field.find('=');
            into.emplace_back(percentDecoded(field.substr(0, eq), true),
                              eq == std::string_view::npos
                                  ? std::string()
                                  : percentDecoded(field.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
}

} // namespace velmora::service
