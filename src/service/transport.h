// The bytes of one connection: a plain TCP socket, or TLS over it (Boost.Asio's SSL stream on
// OpenSSL) when the service has a certificate.
#pragma once

#include <QString>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <utility>
#include <variant>

namespace velmora::service {

// The server's certificate and key, read once at start (PEM files: the certificate chain,
// the private key).
class TlsContext {
public:
    // Throws velmora::Error naming the file that cannot be read or does not fit.
    static std::shared_ptr<TlsContext> load(const QString& certificateFile, const QString& keyFile);
    boost::asio::ssl::context& context() { return context_; }

private:
    TlsContext();
    boost::asio::ssl::context context_;
};

// One connection's stream. Used on the connection's thread only; one read and one write may
// be under way at once.
class Transport {
public:
    // `tls` null: plain TCP.
    Transport(boost::asio::ip::tcp::socket socket, TlsContext* tls);

    bool tls() const { return std::holds_alternative<Tls>(stream_); }

    // TLS: the server's side of the handshake; plain: `done` runs at once (posted).
    template <typename Done> void handshake(Done&& done) {
        if (Tls* s = std::get_if<Tls>(&stream_))
            s->async_handshake(boost::asio::ssl::stream_base::server, std::forward<Done>(done));
        else
            boost::asio::post(socket().get_executor(),
                              [done = std::forward<Done>(done)]() mutable {
                                  done(boost::system::error_code());
                              });
    }
    template <typename Buffers, typename Done> void readSome(const Buffers& b, Done&& done) {
        std::visit([&](auto& s) { s.async_read_some(b, std::forward<Done>(done)); }, stream_);
    }
    template <typename Buffers, typename Done> void writeSome(const Buffers& b, Done&& done) {
        std::visit([&](auto& s) { s.async_write_some(b, std::forward<Done>(done)); }, stream_);
    }
    template <typename Buffers, typename Done> void writeAll(const Buffers& b, Done&& done) {
        std::visit([&](auto& s) { boost::asio::async_write(s, b, std::forward<Done>(done)); },
                   stream_);
    }
    // Ends the sending side of the TCP connection (after the last answer).
    void shutdownSend();
    void close();

private:
    using Tls = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    boost::asio::ip::tcp::socket& socket();

    std::variant<boost::asio::ip::tcp::socket, Tls> stream_;
};

} // namespace velmora::service
