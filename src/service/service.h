#pragma once

#include "answercache.h"
#include "changefeed.h"
#include "exchange.h"
#include "httpserver.h"

#include <atomic>
#include <memory>

namespace velmora::service {

// A read endpoint whose GET answers are kept: its route, and the one query field its answer
// depends on (none: the route alone).
struct KeptRoute {
    const char* path;
    const char* field;
};

// RestVelmora1's listener and its routing.
class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds to the address and port (0: any free port) and serves in the background.
    // Returns the port. Throws velmora::Error when the address cannot be bound. Does
    // nothing but return the port when already running.
    int start(const QString& bindAddress, int port);
    void stop();
    bool isRunning() const { return server_ != nullptr; }
    int port() const { return port_; }
    // Requests being answered by the workers now.
    int activeRequests() const { return active_.load(); }
    const ServiceOptions& options() const { return options_; }
    // The client addresses served from the next start on (empty: all).
    void setAllowed(AllowList allow) { options_.allow = std::move(allow); }
    // The legacy hand-helds' addresses, trusted without pairing, from the next start on.
    void setDevices(AllowList devices) { options_.devices = std::move(devices); }
    // Runs `done` once every thread that reads and writes the connections got to it (see
    // HttpServer::whenResponsive); nothing when not running.
    void whenResponsive(std::function<void()> done) {
        if (server_)
            server_->whenResponsive(std::move(done));
    }
    // Connections open now (for tests and diagnosis).
    int connections() const { return server_ ? server_->connections() : 0; }

private:
    std::shared_ptr<const Prepared> answer(Request& request);
    void dispatch(Exchange& x);
    // A GET of a read endpoint: the kept answer while the database has not changed, else
    // the handler's, kept for the next request.
    void cached(Exchange& x, const KeptRoute& route, void (*handler)(Exchange&));
    // Whether a request is a GET that the cache may answer from memory on the thread that
    // read it (a SQLite file: reading its change stamp waits on nothing).
    bool mayAnswerAtOnce(const Request& request) const;
    // The kept answer of such a request, when it is current; the change stamp is read once per
    // round of the reading thread (see Handlers::answerAtOnce).
    std::shared_ptr<const Prepared> answerAtOnce(const Request& request, std::uint64_t round);
    // Identifies the client of a route that reads or writes the restaurant's data; throws
    // Refused(401) for an unknown one.
    void admit(Exchange& x);
    // GET "/events": the stream of the database's changes.
    void events(Exchange& x);

    ServiceOptions options_;
    std::unique_ptr<SqliteWriter> writer_; // a SQLite file's writes
    std::shared_ptr<ChangeFeed> feed_;     // the event streams' messages
    std::unique_ptr<HttpServer> server_;
    std::atomic<int> active_{0};
    AnswerCache cache_;
    int port_ = 0;
};

} // namespace velmora::service
