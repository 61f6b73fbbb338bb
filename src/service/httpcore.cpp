// What the parts of the HTTP server share: its limits, hooks, counters, workers and threads.
#include "httpcore.h"

#include "connection.h"
#include "iothreads.h"
#include "listener.h"
#include "pages.h"
#include "process.h"
#include "wire.h"
#include "workers.h"

#include <algorithm>
#include <chrono>

namespace velmora::service {

namespace {

std::string keepAliveValue(const Limits& limits) {
    const long seconds = std::max<long>(
        1, long(std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    return "timeout=" + std::to_string(seconds) +
           ", max=" + std::to_string(limits.requestsPerConnection);
}

} // namespace

HttpCore::HttpCore(const Limits& limits, AllowList allow, Handlers handlers)
    : limits(limits), allow(std::move(allow)), handlers(std::move(handlers)),
      keepAlive(keepAliveValue(limits)), threads(std::make_unique<IoThreads>(*this)),
      listener(std::make_unique<Listener>(*this, *threads)) {
    if (limits.maxConnections > 0) {
        cap = limits.maxConnections;
    } else {
        // What the database connections, files and pipes of the process need is kept free.
        const long limit = openFileLimit();
        const long files = limit < 0 ? 1L << 20 : limit;
        cap = int(std::clamp(files - 64 - 4L * limits.workers, 16L, 1L << 20));
    }
}

HttpCore::~HttpCore() = default;

int HttpCore::start(const std::string& address, int port) {
    threads->create();
    const int bound = listener->open(address, port);
    workers = std::make_unique<Workers>(limits);
    threads->run();
    listener->run();
    return bound;
}

void HttpCore::stop() {
    // Every thread closes its connections (the first one stops accepting too)...
    threads->closeAll([this] { listener->close(); });
    // ...the workers finish what they have (their answers find the connections closed)...
    workers->join();
    // ...and the threads end once nothing is left to run.
    threads->join();
}

void HttpCore::relay(std::function<void()> done) {
    threads->relay(0, std::move(done));
}

void HttpCore::noteHeld(std::size_t bytes) {
    std::size_t seen = peak.load();
    while (bytes > seen && !peak.compare_exchange_weak(seen, bytes)) {
    }
}

std::shared_ptr<const Prepared> HttpCore::answer(Request& request) {
    QString failure;
    try {
        if (auto p = handlers.answer(request))
            return p;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    Response r;
    r.status = 500;
    r.setBody(statusPage(500, failure, QString()).toStdString(), "text/html; charset=UTF-8");
    return prepare(r);
}

Outgoing HttpCore::writeOut(const std::shared_ptr<const Prepared>& answer,
                            const Framing& framing) const {
    try {
        return serialize(*answer, framing, keepAlive);
    } catch (const std::exception&) {
        return refusal(500, QStringLiteral("სერვისმა პასუხი ვერ შეადგინა."), false);
    }
}

Outgoing HttpCore::refusal(int status, const QString& message, bool retryLater) const {
    return service::refusal(status, message, retryLater, limits, keepAlive);
}

} // namespace velmora::service
