#pragma once

#include "db/connectionfile.h"
#include "db/database.h"
#include "json.h"

#include <httplib.h>

#include <QString>
#include <chrono>
#include <optional>

namespace velmora::service {

// Request methods told apart by their exact upper-case names.
enum class Method { Get, Put, Post, Head, Delete, Patch, Other };
Method methodOf(const std::string& name);

// What the service is serving from.
struct ServiceOptions {
    QString root;       // folder of the static files, templates and js/ (beside the program)
    QString executable; // the program file, whose time decides when js/ is regenerated
    std::optional<db::ConnectionSettings> database;
    QString databaseProblem; // why there is no database, when there is none
    int workers = 64;        // threads answering requests
    int maxActive = 32;      // requests handled at once
    // Reading one request, head and body, from its first byte (for a new connection: from
    // accepting it); a client that has not sent it all by then gets 408.
    std::chrono::milliseconds requestDeadline{10000};
    // An idle keep-alive connection is closed after this long.
    std::chrono::milliseconds keepAliveTimeout{5000};
    int connectionsPerAddress = 64; // open connections of one client address
    // Answers of the read endpoints are kept until the database changes (AnswerCache).
    bool cacheAnswers = true;
};

// One request being answered.
struct Exchange {
    const httplib::Request& request;
    httplib::Response& response;
    const ServiceOptions& options;
    QString path; // decoded, without the query
    Method method;
    bool localCaller;

    // This worker thread's connection; throws when the service has no database.
    db::Db& db() const;
    // A query field, decoded; empty when absent.
    QString queryField(const char* name) const;

    void sendJson(const json::Rows& rows); // or the empty answer for no rows
    void sendHtml(const QByteArray& body, int status = 200);
    void sendBadRequest(const QByteArray& htmlBody = QByteArray());
    void redirectToRoot();
    void sendErrorPage(const QString& message);
    // A short page with the status's reason as its heading and the message.
    void sendStatusPage(int status, const QString& message);
    // The database cannot do the work now: 503, with Retry-After when waiting helps.
    void sendUnavailable(const db::Unavailable& e);
};

// The reason phrase of the statuses the service answers with its short pages; "Error" for others.
const char* reasonPhrase(int status);
// A short page with the status's reason as its heading, the message and the path.
QByteArray statusPage(int status, const QString& message, const QString& path);

// The text for a page: markup characters escaped, control characters replaced by U+FFFD.
QByteArray htmlEscape(const QString& text);

} // namespace velmora::service
