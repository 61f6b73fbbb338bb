#pragma once

#include "allowlist.h"
#include "clients.h"
#include "db/connectionfile.h"
#include "db/database.h"
#include "json.h"
#include "message.h"
#include "pages.h"
#include "servicelimits.h"
#include "sqlitewriter.h"

#include <QString>
#include <chrono>
#include <memory>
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
    // Answers of the read endpoints are kept until the database changes (AnswerCache).
    bool cacheAnswers = true;
    // The client addresses served; empty: all.
    AllowList allow;
    // The addresses of the legacy hand-helds, trusted without pairing (clients.h).
    AllowList devices;
    // Whether this machine's own address is trusted; off only for tests that play a phone
    // from this machine.
    bool trustLoopback = true;
    // HTTPS: the certificate chain and the private key (PEM files); both empty: plain HTTP.
    QString tlsCertificate;
    QString tlsKey;
    // Whether the service is reached over TLS (cookies are then Secure, origins https); set
    // by Service::start from the two files.
    bool tls = false;
    Limits limits;
    // How often the event stream looks for changes, and how often it sends a sign of life.
    std::chrono::milliseconds eventsLook{250};
    std::chrono::milliseconds eventsHeartbeat{15000};
};

// One request being answered.
struct Exchange {
    const Request& request;
    Response& response;
    const ServiceOptions& options;
    QString path; // decoded, without the query
    Method method;
    bool localCaller;
    // The one thread that writes to a SQLite file; null on PostgreSQL, whose workers write
    // themselves.
    SqliteWriter* writer;
    // A kept answer given instead of `response`.
    std::shared_ptr<const Prepared> kept;
    // Who sends the request; known once the route needs it (Service::dispatch).
    Client client{};

    // This worker thread's connection; throws when the service has no database.
    db::Db& db() const;
    // Runs `work(db)` where the service's writes run: on the writer thread with its
    // connection, or here with this thread's. Returns what the work returns.
    template <typename Work> auto writing(Work&& work) {
        if (!writer)
            return work(db());
        requireDatabase();
        return writer->run(clientKey(), std::forward<Work>(work));
    }
    // Whose turn a write takes and whose request keys it counts: a paired phone's device
    // ("device:7"), else the client's address.
    std::string clientKey() const;
    // Throws when the service has no database.
    void requireDatabase() const;
    // A query field, decoded; empty when absent.
    QString queryField(const char* name) const;

    void sendJson(const json::Rows& rows); // or the empty answer for no rows
    // One JSON object or array of the service's own routes (not the devices' protocol):
    // "application/json; charset=UTF-8", never kept by a cache.
    void sendValue(const json::Value& value, int status = 200);
    void sendHtml(const QByteArray& body, int status = 200);
    void sendBadRequest(const QByteArray& htmlBody = QByteArray());
    void redirectToRoot();
    void sendErrorPage(const QString& message);
    // A short page with the status's reason as its heading and the message.
    void sendStatusPage(int status, const QString& message);
    // The database cannot do the work now: 503, with Retry-After when waiting helps.
    void sendUnavailable(const db::Unavailable& e);
};

} // namespace velmora::service
