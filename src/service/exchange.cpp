#include "exchange.h"

#include "db/error.h"

namespace velmora::service {

Method methodOf(const std::string& name) {
    if (name == "GET")
        return Method::Get;
    if (name == "PUT")
        return Method::Put;
    if (name == "POST")
        return Method::Post;
    if (name == "HEAD")
        return Method::Head;
    if (name == "DELETE")
        return Method::Delete;
    if (name == "PATCH")
        return Method::Patch;
    return Method::Other;
}

db::Db& Exchange::db() const {
    if (!options.database)
        throw Error(options.databaseProblem.isEmpty() ? QStringLiteral("No database is configured.")
                                                      : options.databaseProblem);
    return db::threadDb();
}

QString Exchange::queryField(const char* name) const {
    return QString::fromStdString(request.get_param_value(name));
}

void Exchange::sendJson(const json::Rows& rows) {
    response.status = 200;
    if (rows.isEmpty())
        return; // an empty result: the body as it was, without the JSON headers
    response.set_header("Content-Encoding", "charset=UTF-8");
    const QByteArray body = rows.text();
    response.set_content(body.constData(), size_t(body.size()),
                         "application/json; charset=\"UTF-8\"");
}

void Exchange::sendHtml(const QByteArray& body, int status) {
    response.status = status;
    response.set_content(body.constData(), size_t(body.size()), "text/html; charset=UTF-8");
}

void Exchange::sendBadRequest(const QByteArray& htmlBody) {
    response.status = 400;
    if (!htmlBody.isEmpty())
        response.set_content(htmlBody.constData(), size_t(htmlBody.size()),
                             "text/html; charset=UTF-8");
}

void Exchange::redirectToRoot() {
    response.set_redirect("/", 302);
}

void Exchange::sendErrorPage(const QString& message) {
    response.headers.clear();
    const QByteArray page = "<html><head><title>500 Internal Server Error</title></head><body>"
                            "<h1>Internal Application Error</h1><p>" +
                            htmlEscape(message) + "</p><hr width=\"100%\"><i>" + htmlEscape(path) +
                            "</i></body></html>";
    sendHtml(page, 500);
}

void Exchange::sendStatusPage(int status, const QString& message) {
    response.headers.clear();
    sendHtml(statusPage(status, message, path), status);
}

void Exchange::sendUnavailable(const db::Unavailable& e) {
    sendStatusPage(503, e.message());
    if (e.retryAfter() > 0)
        response.set_header("Retry-After", std::to_string(e.retryAfter()));
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QByteArray statusPage(int status, const QString& message, const QString& path) {
    const QByteArray reason(reasonPhrase(status));
    return "<html><head><title>" + QByteArray::number(status) + ' ' + reason +
           "</title></head><body><h1>" + reason + "</h1><p>" + htmlEscape(message) +
           "</p><hr width=\"100%\"><i>" + htmlEscape(path) + "</i></body></html>";
}

QByteArray htmlEscape(const QString& text) {
    // Control characters (a NUL from "%00" included) have no place in a page: each becomes the
    // replacement character; tab, line feed and carriage return stay.
    QString safe = text.toHtmlEscaped();
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0))
            c = QChar(QChar::ReplacementCharacter);
    }
    return safe.toUtf8();
}

} // namespace velmora::service
