// HttpServer: the HTTP/1.1 server of RestVelmora1 as the service starts and stops it.
#include "httpserver.h"

#include "db/error.h"
#include "httpcore.h"

#include <QString>

namespace velmora::service {

HttpServer::HttpServer(const Limits& limits, AllowList allow, Handlers handlers)
    : core_(std::make_unique<HttpCore>(limits, std::move(allow), std::move(handlers))) {}

void HttpServer::useTls(std::shared_ptr<TlsContext> tls) {
    core_->tls = std::move(tls);
}

// Does nothing more after an explicit stop(), as the flag is already false.
HttpServer::~HttpServer() {
    stop();
}

int HttpServer::start(const std::string& address, int port) {
    if (running_)
        throw Error(QStringLiteral("The server is running already."));
    const int bound = core_->start(address, port);
    // Set only once the core has started. If binding throws, the flag stays false, so stop()
    // leaves the core alone, whose workers are created only after the port is bound.
    running_ = true;
    return bound;
}

void HttpServer::stop() {
    if (!running_)
        return;
    // Cleared first, so whenResponsive() hands no more work to threads that are about to end.
    running_ = false;
    core_->stop();
}

void HttpServer::whenResponsive(std::function<void()> done) {
    if (running_)
        core_->relay(std::move(done));
}

int HttpServer::connections() const {
    return core_->open.load();
}

int HttpServer::connectionCap() const {
    return core_->cap;
}

} // namespace velmora::service
