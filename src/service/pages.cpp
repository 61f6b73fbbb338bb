/*
 * Builds the short HTML pages that go with a status, and supplies the reason phrases, which
 * serialize() also puts in the status line. The message and the path pass through htmlEscape() on
 * their way into the page, so markup in them shows as text.
 */
#include "pages.h"

namespace velmora::service {

const char* reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QByteArray statusPage(int status, const QString& message, const QString& path) {
    // For 404 the title reads "404 Not Found" and the heading "Not Found"; a status outside the
    // table is headed "Error".
    const QByteArray reason(reasonPhrase(status));
    return "<html><head><title>" + QByteArray::number(status) + ' ' + reason +
           "</title></head><body><h1>" + reason + "</h1><p>" + htmlEscape(message) +
           "</p><hr width=\"100%\"><i>" + htmlEscape(path) + "</i></body></html>";
}

QByteArray htmlEscape(const QString& text) {
    // Control characters (a NUL from "%00" included) have no place in a page: each becomes the
    // replacement character; tab, line feed and carriage return stay.
    QString safe = text.toHtmlEscaped();
    // Runs after the escaping and swaps characters one for one. The second range ends at 0x9F, so
    // the no-break space (0xA0) stays.
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0))
            c = QChar(QChar::ReplacementCharacter);
    }
    return safe.toUtf8();
}

} // namespace velmora::service
