#pragma once

#include "allowlist.h"
#include "message.h"
#include "servicelimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora::service {

class HttpCore;
class TlsContext;

// What the server asks of the service for each request it has read in full.
struct Handlers {
    // Whether the request may be answered from memory by the thread that read it (asked on
    // that thread: it must not wait for anything). Only a known client's: an answer given
    // from memory vouches for its connection (Request::vouched).
    std::function<bool(const Request&)> mayAnswerAtOnce;
    // The answer of such a request, or null to have a worker answer it. A reading thread
    // answers these in rounds, after reading all that its clients have sent: every request
    // asked about in one `round` (numbered per thread) had arrived in full before the first
    // question of that round.
    std::function<std::shared_ptr<const Prepared>(const Request&, std::uint64_t round)>
        answerAtOnce;
    // Answers a request; runs on a worker, never on a reading thread.
    std::function<std::shared_ptr<const Prepared>(Request&)> answer;
};

// The HTTP/1.1 server of RestVelmora1, on Boost.Beast and Boost.Asio, in the shape of Beast's
// example servers: a listener (listener.cpp) accepts, a thread per core (iothreads.cpp) reads
// and writes every connection (connection.cpp) without blocking; Beast's parser frames the
// requests, wire.cpp checks what it leaves. A request read in full is answered from memory on that
// thread when the service can (answerAtOnce), else by a pool of workers; the answer is then handed
// back and written by the connection's own thread, so no worker ever waits on a client. Requests a
// client sends without waiting are answered in order, one at a time. The limits of Limits hold for
// every client; the service's refusals are short Georgian pages with "Connection: close".
class HttpServer {
public:
    HttpServer(const Limits& limits, AllowList allow, Handlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds to the address and port (0: any free port) and serves; returns the port. Throws
    // velmora::Error when the address cannot be bound.
    int start(const std::string& address, int port);
    // Before start(): every connection speaks TLS with this certificate (HTTPS).
    void useTls(std::shared_ptr<TlsContext> tls);
    // Stops accepting, closes every connection and waits for the requests being answered.
    void stop();

    // Runs `done` on a connection thread once every connection thread has run its part, one
    // after the other; while one of them is stuck, `done` waits with it. Does nothing when the
    // server is not running. The service's sign of life for systemd's watchdog.
    void whenResponsive(std::function<void()> done);

    // Connections open now (those being refused included), and the cap on them.
    int connections() const;
    int connectionCap() const;

private:
    std::unique_ptr<HttpCore> core_;
    bool running_ = false;
};

} // namespace velmora::service
