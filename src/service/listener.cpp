// Accepts connections and admits them: the allow-list, the per-address book, the cap on
// connections and the eviction that makes room under it.
#include "listener.h"

#include "connection.h"
#include "db/error.h"
#include "httpcore.h"
#include "iothreads.h"
#include "wire.h"

#include <boost/asio/post.hpp>

#include <array>
#include <mutex>
#include <vector>

namespace velmora::service {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

Listener::Listener(HttpCore& core, IoThreads& threads) : core_(core), threads_(threads) {}

Listener::~Listener() = default;

int Listener::open(const std::string& address, int port) {
    IoThread& first = threads_[0];
    error_code ec;
    asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        tcp::resolver resolver(first.ioc);
        const auto found = resolver.resolve(address, std::to_string(port), ec);
        if (!ec && !found.empty())
            ip = found.begin()->endpoint().address();
    }
    const auto cannotListen = [&] {
        const QString where =
            port == 0 ? QString::fromStdString(address)
                      : QStringLiteral("%1 port %2").arg(QString::fromStdString(address)).arg(port);
        return Error(QStringLiteral("Cannot listen on %1: %2")
                         .arg(where, QString::fromStdString(ec.message())));
    };
    if (ec)
        throw cannotListen();
    acceptor_ = std::make_unique<tcp::acceptor>(first.ioc);
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor_->open(endpoint.protocol(), ec);
    // SO_REUSEADDR alone: SO_REUSEPORT would let a second service bind a port in use.
    if (!ec)
        acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor_->bind(endpoint, ec);
    if (!ec)
        acceptor_->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw cannotListen();
    const int bound = acceptor_->local_endpoint().port();
    acceptPause_ = std::make_unique<asio::steady_timer>(first.ioc);
    return bound;
}

void Listener::run() {
    asio::post(threads_[0].ioc, [this] { accept(); });
}

void Listener::close() {
    error_code ignored;
    acceptor_->close(ignored);
    acceptPause_->cancel();
}

void Listener::accept() {
    IoThread& target = threads_[next_++ % threads_.size()];
    acceptor_->async_accept(target.ioc, [this, &target](const error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_->is_open())
            return;
        if (ec) {
            // Out of open files (or kernel memory): room is made, and accepting goes on a
            // little later rather than failing at once again.
            if (ec == asio::error::no_descriptors ||
                ec == boost::system::errc::too_many_files_open_in_system ||
                ec == asio::error::no_buffer_space || ec == asio::error::no_memory)
                evictOne();
            acceptPause_->expires_after(core_.limits.acceptPause);
            acceptPause_->async_wait([this](const error_code& e) {
                if (!e)
                    accept();
            });
            return;
        }
        admit(std::move(socket), target);
        accept();
    });
}

void Listener::admit(tcp::socket socket, IoThread& thread) {
    const Limits& limits = core_.limits;
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    const tcp::endpoint local = socket.local_endpoint(ec);
    if (ec)
        return;
    // Small answers go out at once instead of waiting for the client's acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    std::string peer = remote.address().to_string();
    if (!core_.book.enter(peer, limits.connectionsPerAddress)) {
        refuseNow(socket, 503, refusalMessage(503, limits));
        return;
    }
    if (core_.open.fetch_add(1) >= core_.cap && !evictOne()) {
        --core_.open;
        core_.book.leave(peer);
        refuseNow(socket, 503, tooManyConnections);
        return;
    }
    const bool allowed = core_.allow.allows(remote.address());
    auto c = std::make_shared<Connection>(core_, thread, std::move(socket), std::move(peer),
                                          local.port());
    asio::post(thread.ioc, [c, allowed, now = Clock::now()] {
        if (allowed)
            c->start(now);
        else
            c->refuseAtOnce(403);
    });
}

void Listener::refuseNow(tcp::socket& socket, int status, const QString& message) const {
    // The page fits the new socket's buffer; what does not go at once is not waited for.
    const Outgoing out = core_.refusal(status, message, true);
    error_code ec;
    socket.non_blocking(true, ec);
    const std::array<asio::const_buffer, 2> page{
        asio::buffer(out.head), out.body ? asio::buffer(*out.body) : asio::const_buffer()};
    socket.write_some(page, ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

bool Listener::evictOne() {
    std::shared_ptr<Connection> oldest;
    IoThread* where = nullptr;
    {
        // The reading threads take one of these locks at a time; only this thread takes them
        // all, always in the same order.
        std::vector<std::unique_lock<std::mutex>> locks;
        for (std::size_t i = 0; i < threads_.size(); ++i)
            locks.emplace_back(threads_[i].readingMutex);
        Connection* found = nullptr;
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            IoThread& thread = threads_[i];
            for (Connection& c : thread.reading) {
                if (!found || c.readingSince() < found->readingSince()) {
                    found = &c;
                    where = &thread;
                }
                break; // the front of each list is its oldest
            }
        }
        if (!found)
            return false;
        oldest = found->weak_from_this().lock();
        where->reading.erase(where->reading.iterator_to(*found));
    }
    if (oldest)
        asio::post(where->ioc, [oldest] { oldest->evict(); });
    return true;
}

} // namespace velmora::service
