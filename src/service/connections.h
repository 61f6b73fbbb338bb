#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::service {

// What one client may cost the service.
struct ConnectionLimits {
    int workers = 64;
    std::chrono::milliseconds requestDeadline{10000};
    std::chrono::milliseconds keepAliveTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000}; // without progress in writing an answer
    int perAddress = 64;
    std::size_t maxBody = 1024 * 1024; // decoded, whatever its content type or framing
    std::size_t maxHead = 16 * 1024;   // request line and headers; trailers of a chunked body
    std::size_t maxLine = 8 * 1024;    // request line or one header
    int maxHeaders = 100;
};

// The library's server with the connections kept by the service. Poller threads read the
// connections without blocking (each connection stays with one poller): a request head and body are
// gathered there, under the limits above and the request deadline, and only a request read in full
// goes to a worker, which lets the library parse, route and answer it from memory. Between requests
// a keep-alive connection waits in the poller again, so slow or idle clients hold no worker.
// Requests a client sends without waiting for answers are answered in order.
class HttpServer final : public httplib::Server {
public:
    explicit HttpServer(const ConnectionLimits& limits);
    ~HttpServer() override;

    // Closes every client connection, lets the requests being answered finish and ends the
    // workers. Called after stop(), once no connection is accepted any more.
    void closeConnections();

    // Whether a request (its request line and headers) will be answered at once, from
    // memory, with at most `room` bytes of body: the poller then answers it itself, sparing
    // the hand-over to a worker and back. Set before the server starts; it must not block.
    // A poller reads all that its ready sockets hold before it handles any of it, in rounds
    // numbered per poller thread: every request asked about in a `round` had arrived in full
    // before the first question of that round was asked.
    std::function<bool(const std::string& head, std::size_t room, std::uint64_t round)>
        answeredAtOnce;

    // Whether a request (its request line and headers) is one that the service answers one
    // at a time anyway (a write to a database that takes one writer at a time): such
    // requests are answered in order by one thread of their own instead of queueing workers
    // for the turn. Set before the server starts.
    std::function<bool(const std::string& head)> oneAtATime;

private:
    struct Connection;
    struct Request; // one read in full

    // Called by the library's accepting loop for each accepted socket: hands it to the poller.
    bool process_and_close_socket(socket_t sock) override;

    // One poller: its own epoll set and wake-up, the connections it was given.
    struct Poller {
        int epoll = -1;
        int wake = -1; // eventfd: stop, or connections handed back by workers
        std::vector<std::uint64_t> handedBack;
        std::vector<std::uint64_t> answeredHere; // by this poller, to be read again
        std::uint64_t round = 0;
        std::chrono::steady_clock::time_point swept; // the last look for late connections
        std::vector<char> buffer;                    // its reading buffer
        std::thread thread;
    };

    void poll(int shard);
    // Reads what the socket holds into the connection: the bytes read, and whether the
    // client has ended its side.
    std::size_t readSocket(Connection& c, bool& ended);
    // Handles what readSocket() brought.
    void received(Connection& c, std::size_t got, bool ended);
    // Takes what has arrived into the request being read; true when the request was read in
    // full and handed to a worker.
    bool advance(Connection& c);
    // `needMore`, `complete`, or the status to refuse the request with.
    int readHead(Connection& c);
    int readChunks(Connection& c);
    // Answers a short page, closes the sending side and drops what still arrives; false.
    bool refuse(Connection& c, int status);
    // Answers the request; `here` when the connection's own poller does it.
    void serve(std::uint64_t id, const std::shared_ptr<Request>& request, bool here = false);
    void returned(std::uint64_t id);
    void sweep(int shard);
    void arm(const Connection& c);
    void discard(std::uint64_t id); // with the mutex held
    Connection* find(std::uint64_t id);
    QString refusalMessage(int status) const;

    const ConnectionLimits limits_;
    httplib::ThreadPool pool_;
    httplib::ThreadPool writer_; // the requests answered one at a time
    std::mutex mutex_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::map<std::string, int> perAddress_;
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;
    bool closed_ = false;
    // A poller per core (at most 4): each reads its own connections, so that answers given by
    // the pollers themselves (answeredAtOnce) use every core.
    std::vector<std::unique_ptr<Poller>> pollers_;
};

} // namespace velmora::service
