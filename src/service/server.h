#pragma once

#include "answercache.h"
#include "connections.h"
#include "exchange.h"

#include <atomic>
#include <memory>
#include <thread>

namespace velmora::service {

// A read endpoint whose GET answers are kept: its route, and the one query field its answer
// depends on (none: the route alone).
struct KeptRoute {
    const char* path;
    const char* field;
};

// The HTTP listener of RestVelmora1 and its routing.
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
    int activeRequests() const { return active_.load(); }
    const ServiceOptions& options() const { return options_; }

    static const char* const tooBusyMessage;

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void dispatch(Exchange& x);
    // A GET of a read endpoint: the kept answer while the database has not changed, else
    // the handler's, kept for the next request.
    void cached(Exchange& x, const KeptRoute& route, void (*handler)(Exchange&));
    // Whether a request (its head as it came) is a GET that the cache answers now with at
    // most `room` bytes of body; asked by the connection poller, so it never waits on a server.
    // The change stamp is read once per poller round (see HttpServer::answeredAtOnce).
    bool answeredFromCache(const std::string& head, std::size_t room, std::uint64_t round);

    ServiceOptions options_;
    std::unique_ptr<HttpServer> server_;
    std::thread listener_;
    std::atomic<int> active_{0};
    AnswerCache cache_;
    int port_ = 0;
};

} // namespace velmora::service
