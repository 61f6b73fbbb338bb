// Accepts connections and admits them: the allow-list, the per-address book, the cap on
// connections and the eviction that makes room under it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace velmora::service {

class HttpCore;
class IoThreads;
struct IoThread;

// The listening socket, on the first I/O thread. New connections go to the I/O threads in
// turn; one over its address's share, or over the cap when no connection waits to be closed
// in its favour, gets a 503 page at once.
class Listener {
public:
    Listener(HttpCore& core, IoThreads& threads);
    ~Listener();

    // Binds to the address and port (0: any free port) on the first thread; returns the port.
    // Throws velmora::Error when the address cannot be bound.
    int open(const std::string& address, int port);
    // Accepts, once the threads run.
    void run();
    // Stops accepting (on the first thread).
    void close();

private:
    void accept();
    void admit(boost::asio::ip::tcp::socket socket, IoThread& thread);
    void refuseNow(boost::asio::ip::tcp::socket& socket, int status, const QString& message) const;
    // Closes the connection that has waited longest for a request; false when none waits.
    bool evictOne();

    HttpCore& core_;
    IoThreads& threads_;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
    std::unique_ptr<boost::asio::steady_timer> acceptPause_;
    std::size_t next_ = 0;
};

} // namespace velmora::service
