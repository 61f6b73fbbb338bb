#include "service.h"

#include "allowlist.h"
#include "db/changes.h"
#include "db/error.h"
#include "endpoints.h"
#include "login.h"
#include "pairing.h"
#include "samplepages.h"
#include "staticfiles.h"
#include "transport.h"

#include <boost/beast/core/string.hpp>
#include <utility>

namespace velmora::service {

namespace {

// Counts the requests in progress. How many run at once the workers decide (Workers).
class Counted {
public:
    explicit Counted(std::atomic<int>& active) : active_(active) { active_.fetch_add(1); }
    ~Counted() { active_.fetch_sub(1); }

private:
    std::atomic<int>& active_;
};

bool pathIs(const QString& path, const char* action) {
    return path.compare(QLatin1String(action), Qt::CaseInsensitive) == 0;
}

// The read endpoints whose GET answers are kept. The dispatcher and the reading threads'
// look-up share them, so both make the same cache key.
constexpr KeptRoute ofiRoute{"/ofi", nullptr};
constexpr KeptRoute paramRoute{"/Param", nullptr};
constexpr KeptRoute busytableRoute{"/busytable", nullptr};
constexpr KeptRoute kerdzebiRoute{"/kerdzebi", nullptr};
constexpr KeptRoute shekvetaRoute{"/shekveta", "table"};
constexpr KeptRoute samzaRoute{"/samza", "ofi"};
constexpr KeptRoute floorRoute{"/floor", nullptr};
constexpr const KeptRoute* keptRoutes[] = {&ofiRoute,      &paramRoute,    &busytableRoute,
                                           &kerdzebiRoute, &shekvetaRoute, &samzaRoute,
                                           &floorRoute};

const KeptRoute* keptRouteOf(const std::string& path) {
    for (const KeptRoute* r : keptRoutes)
        if (boost::beast::iequals(path, r->path))
            return r;
    return nullptr;
}

// The change stamp a reading thread read in one of its rounds: every request of that round
// had arrived before it was read, so it serves them all.
struct RoundStamp {
    std::uint64_t round = 0;
    std::optional<quint64> stamp;
};
thread_local RoundStamp roundStamp;

std::string cacheKey(const KeptRoute& route, const Request& request) {
    std::string key = route.path;
    if (route.field) {
        key += '\n';
        key += request.param(route.field);
    }
    return key;
}

} // namespace

Service::Service(ServiceOptions options) : options_(std::move(options)) {}

Service::~Service() {
    stop();
}

int Service::start(const QString& bindAddress, int port) {
    if (server_)
        return port_;
    // The certificate is read first: a file that cannot be used starts nothing.
    std::shared_ptr<TlsContext> tls;
    options_.tls = !options_.tlsCertificate.isEmpty() || !options_.tlsKey.isEmpty();
    if (options_.tls)
        tls = TlsContext::load(options_.tlsCertificate, options_.tlsKey);
    if (options_.database)
        db::setDefaultDatabase(*options_.database);
    const bool sqlite = options_.database && options_.database->engine == db::Engine::SQLite;

    Handlers handlers;
    handlers.answer = [this](Request& request) { return answer(request); };
    if (sqlite && options_.cacheAnswers) {
        handlers.mayAnswerAtOnce = [this](const Request& r) { return mayAnswerAtOnce(r); };
        handlers.answerAtOnce = [this](const Request& r, std::uint64_t round) {
            return answerAtOnce(r, round);
        };
    }
    // A SQLite file takes one writer at a time: its transactions run on one thread.
    if (sqlite)
        writer_ = std::make_unique<SqliteWriter>();
    feed_ = std::make_shared<ChangeFeed>(
        ChangeFeed::Timing{options_.eventsLook, options_.eventsHeartbeat});
    auto server = std::make_unique<HttpServer>(options_.limits, options_.allow, handlers);
    if (tls)
        server->useTls(std::move(tls));
    try {
        port_ = server->start(bindAddress.toStdString(), port);
    } catch (...) {
        writer_.reset();
        feed_.reset();
        throw;
    }
    server_ = std::move(server);
    return port_;
}

void Service::stop() {
    if (!server_)
        return;
    // The workers finish first: they may wait for the writer.
    server_->stop();
    server_.reset();
    writer_.reset();
    feed_.reset();
    port_ = 0;
}

std::shared_ptr<const Prepared> Service::answer(Request& request) {
    Response response;
    Exchange x{request,
               response,
               options_,
               QString::fromUtf8(request.path.data(), qsizetype(request.path.size())),
               methodOf(request.method),
               isLoopback(request.peer),
               writer_.get(),
               nullptr};
    const Counted counted(active_);
    try {
        dispatch(x);
    } catch (const Refused& e) {
        x.kept.reset();
        x.sendStatusPage(e.status(), e.message());
        // A phone proves itself with the cookie it got by pairing.
        if (e.status() == 401)
            x.response.set("WWW-Authenticate", "Pairing realm=\"Velmora\"");
        if (e.retryAfter() > 0)
            x.response.set("Retry-After", std::to_string(e.retryAfter()));
    } catch (const db::Unavailable& e) {
        x.kept.reset();
        x.sendUnavailable(e);
    } catch (const Error& e) {
        x.kept.reset();
        x.sendErrorPage(e.message());
    } catch (const std::exception& e) {
        x.kept.reset();
        x.sendErrorPage(QString::fromUtf8(e.what()));
    }
    // A request of a known client (this machine, a named hand-held, a paired phone) vouches
    // for its connection: the cap on connections never closes it to make room for another.
    request.vouched = x.client.known() || trustedAddress(request, options_);
    return x.kept ? x.kept : prepare(response);
}

void Service::cached(Exchange& x, const KeptRoute& route, void (*handler)(Exchange&)) {
    if (!options_.cacheAnswers)
        return handler(x);
    // The stamp is read before the answer is made, so an answer never carries a stamp newer
    // than what it shows. A stamp that cannot be read proves nothing: the answer is made
    // afresh, and whatever failed fails again there, as it would without the cache.
    std::optional<quint64> stamp;
    try {
        stamp = db::changeStamp(x.db());
    } catch (const Error&) {
    }
    if (!stamp)
        return handler(x);
    // The answer depends on the route and on the one query field its handler reads.
    const std::string key = cacheKey(route, x.request);
    if ((x.kept = cache_.answer(key, *stamp)))
        return;
    handler(x);
    if (x.response.status == 200) {
        x.kept = prepare(x.response);
        cache_.keep(key, *stamp, x.kept);
    }
}

bool Service::mayAnswerAtOnce(const Request& request) const {
    // Only a client its address alone makes known: a paired phone's cookie is looked up by
    // a worker.
    return request.method == "GET" && request.body.empty() && keptRouteOf(request.path) &&
           trustedAddress(request, options_);
}

std::shared_ptr<const Prepared> Service::answerAtOnce(const Request& request, std::uint64_t round) {
    const KeptRoute* route = keptRouteOf(request.path);
    if (!route)
        return nullptr;
    try {
        if (roundStamp.round != round || !roundStamp.stamp)
            roundStamp = {round, db::changeStamp(db::threadDb())};
        if (!roundStamp.stamp)
            return nullptr;
        return cache_.answer(cacheKey(*route, request), *roundStamp.stamp);
    } catch (const Error&) {
        roundStamp = {};
        return nullptr;
    }
}

void Service::events(Exchange& x) {
    // Changes are followed only where the change stamp can be read (a PostgreSQL database
    // without the change counter has none): elsewhere the devices look for themselves.
    if (!db::changeStamp(x.db()))
        return x.sendStatusPage(503, QStringLiteral("ამ მონაცემთა ბაზის ცვლილებებს სერვისი "
                                                    "ვერ ადევნებს თვალს; ეკრანები თავად "
                                                    "განახლდება."));
    x.response.status = 200;
    x.response.set("Cache-Control", "no-cache");
    x.response.setBody(std::string(ChangeFeed::opening), "text/event-stream; charset=UTF-8");
    // A paired phone's stream ends when the phone is revoked.
    x.response.stream =
        x.client.paired() ? feed_->forDevice(x.client.device.id) : std::shared_ptr<MessageSource>(feed_);
}

// A route that reads or writes the restaurant's data: only a known client gets past here.
// An unknown one is refused before anything is read or written.
void Service::admit(Exchange& x) {
    x.client = identify(x);
    if (!x.client.known())
        throw Refused(401, unpairedMessage());
}

void Service::dispatch(Exchange& x) {
    const QString& path = x.path;
    // A write sent by a page of another site (through a browser that holds a device's cookie)
    // is refused whoever sends it.
    if (x.method != Method::Get && x.method != Method::Head &&
        !fromOwnOrigin(x.request, options_.tls))
        throw Refused(403, QStringLiteral("სხვა საიტის გვერდიდან გამოგზავნილი მოთხოვნა "
                                          "უარყოფილია."));
    // The action table, in order; "/" alone and the empty path are the root.
    if (pathIs(path, "/ReverseString"))
        return samples::page(x, QStringLiteral("ReverseString.html"));
    if (x.localCaller && pathIs(path, "/ServerFunctionInvoker"))
        return samples::page(x, QStringLiteral("ServerFunctionInvoker.html"));
    if (path.isEmpty() || path == u"/")
        return samples::page(x, QStringLiteral("ReverseString.html"));
    const bool get = x.method == Method::Get;
    const auto route = [&](const KeptRoute& r, void (*handler)(Exchange&)) {
        admit(x);
        return get ? cached(x, r, handler) : handler(x);
    };
    if (pathIs(path, ofiRoute.path))
        return route(ofiRoute, endpoints::ofi);
    if (pathIs(path, paramRoute.path) && get)
        return route(paramRoute, endpoints::param);
    if (pathIs(path, busytableRoute.path))
        return route(busytableRoute, endpoints::busytable);
    if (pathIs(path, kerdzebiRoute.path) && get)
        return route(kerdzebiRoute, endpoints::kerdzebi);
    if (pathIs(path, shekvetaRoute.path))
        return route(shekvetaRoute, endpoints::shekveta);
    if (pathIs(path, samzaRoute.path))
        return route(samzaRoute, endpoints::samza);
    if (pathIs(path, floorRoute.path))
        return route(floorRoute, endpoints::floorTables);
    if (pathIs(path, "/events")) {
        admit(x);
        return get ? events(x) : x.sendBadRequest();
    }
    if (pathIs(path, "/pair"))
        return pairing::pair(x);
    if (pathIs(path, "/login")) {
        admit(x);
        return login::login(x);
    }
    if (pathIs(path, "/logout")) {
        admit(x);
        return login::logout(x);
    }
    // Then the REST methods, then static files; whatever is left goes to the root.
    if (path.startsWith(QStringLiteral("/datasnap"), Qt::CaseInsensitive))
        return samples::datasnap(x);
    if (staticfiles::staticFile(x))
        return;
    x.redirectToRoot();
}

} // namespace velmora::service
