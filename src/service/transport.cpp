/*
 * Carries a connection's bytes over plain TCP or TLS behind the same calls. TlsContext::load()
 * reads the certificate and key into a context, and a Transport given that context wraps its
 * socket in a TLS stream. The constructor makes this choice and the variant records it. Shutting
 * down and closing go through socket(), which finds the TCP socket in either case.
 */
#include "transport.h"

#include "db/error.h"

#include <QFileInfo>

namespace velmora::service {

TlsContext::TlsContext() : context_(boost::asio::ssl::context::tls_server) {}

std::shared_ptr<TlsContext> TlsContext::load(const QString& certificateFile,
                                             const QString& keyFile) {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<TlsContext> tls(new TlsContext());
    auto& c = tls->context_;
    // TLS 1.2 and 1.3 only; OpenSSL's defaults for the rest.
    c.set_options(boost::asio::ssl::context::default_workarounds |
                  boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                  boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1 |
                  boost::asio::ssl::context::single_dh_use);
    const auto read = [](const QString& file, const char* what, auto&& use) {
        boost::system::error_code ec;
        use(QFileInfo(file).absoluteFilePath().toStdString(), ec);
        if (ec)
            throw Error(QStringLiteral("The %1 %2 cannot be used: %3")
                            .arg(QString::fromLatin1(what), file,
                                 QString::fromStdString(ec.message())));
    };
    read(certificateFile, "certificate file", [&](const std::string& f, auto& ec) {
        c.use_certificate_chain_file(f, ec);
    });
    // The key comes after the certificate: OpenSSL then checks that the two belong together and
    // reports a mismatch here, not at the first handshake.
    read(keyFile, "key file", [&](const std::string& f, auto& ec) {
        c.use_private_key_file(f, boost::asio::ssl::context::pem, ec);
    });
    return tls;
}

Transport::Transport(boost::asio::ip::tcp::socket socket, TlsContext* tls)
    : stream_(tls ? decltype(stream_)(std::in_place_type<Tls>, std::move(socket), tls->context())
                  : decltype(stream_)(std::move(socket))) {}

boost::asio::ip::tcp::socket& Transport::socket() {
    if (Tls* s = std::get_if<Tls>(&stream_))
        return s->next_layer();
    return std::get<boost::asio::ip::tcp::socket>(stream_);
}

void Transport::shutdownSend() {
    // The client may have gone already, so a failure changes nothing.
    boost::system::error_code ignored;
    socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

void Transport::close() {
    boost::system::error_code ignored;
    socket().close(ignored);
}

} // namespace velmora::service
