/*
 * Builds the response of one request and gives its handler the database connection and the key its
 * writes are counted under. The send methods write straight into the same response, so a later
 * call overwrites the status of an earlier one. The error and status pages first drop the headers
 * set so far, which lets a handler that fails halfway still end in one of them.
 */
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

void Exchange::requireDatabase() const {
    if (!options.database)
        throw Error(options.databaseProblem.isEmpty() ? QStringLiteral("No database is configured.")
                                                      : options.databaseProblem);
}

// The check comes first, so without database settings the caller gets its message and threadDb()
// is not reached.
db::Db& Exchange::db() const {
    requireDatabase();
    return db::threadDb();
}

std::string Exchange::clientKey() const {
    if (client.paired())
        return "device:" + std::to_string(client.device.id);
    return request.client;
}

QString Exchange::queryField(const char* name) const {
    return QString::fromStdString(request.param(name));
}

void Exchange::sendJson(const json::Rows& rows) {
    response.status = 200;
    if (rows.isEmpty())
        return; // an empty result: the body as it was, without the JSON headers
    response.set("Content-Encoding", "charset=UTF-8");
    response.setBody(rows.text().toStdString(), "application/json; charset=\"UTF-8\"");
}

void Exchange::sendValue(const json::Value& value, int status) {
    response.status = unsigned(status);
    QByteArray text;
    json::appendValue(text, value);
    response.set("Cache-Control", "no-store");
    response.setBody(text.toStdString(), "application/json; charset=UTF-8");
}

void Exchange::sendHtml(const QByteArray& body, int status) {
    response.status = unsigned(status);
    response.setBody(body.toStdString(), "text/html; charset=UTF-8");
}

void Exchange::sendBadRequest(const QByteArray& htmlBody) {
    response.status = 400;
    // With no body given, only the status changes; a body or headers set earlier stay in the
    // response.
    if (!htmlBody.isEmpty())
        response.setBody(htmlBody.toStdString(), "text/html; charset=UTF-8");
}

void Exchange::redirectToRoot() {
    response.status = 302;
    response.set("Location", "/");
}

void Exchange::sendErrorPage(const QString& message) {
    // Headers meant for the answer that failed, such as Cache-Control or Location, must not go out
    // with the error page.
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
    // This clears the headers, so Retry-After can only be set after it; a wait of 0 or less sends
    // none.
    sendStatusPage(503, e.message());
    if (e.retryAfter() > 0)
        response.set("Retry-After", std::to_string(e.retryAfter()));
}

} // namespace velmora::service
