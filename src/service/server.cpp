#include "server.h"

#include "db/changes.h"
#include "db/error.h"
#include "endpoints.h"
#include "samples.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace velmora::service {

const char* const Service::tooBusyMessage =
    "Maximum number of concurrent connections exceeded.  Please try again later";

namespace {

// Why binding to the address fails, in the system's words; empty when it would succeed.
QString bindProblem(const QString& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = address.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (const int rc = getaddrinfo(host.isEmpty() ? nullptr : host.constData(), service.constData(),
                                   &hints, &found))
        return QString::fromUtf8(gai_strerror(rc));
    QString problem;
    const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd < 0) {
        problem = QString::fromUtf8(std::strerror(errno));
    } else {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0)
            problem = QString::fromUtf8(std::strerror(errno));
        close(fd);
    }
    freeaddrinfo(found);
    return problem;
}

// Counts the requests in progress; refuses one over the limit.
class Slot {
public:
    Slot(std::atomic<int>& active, int limit) : active_(active) {
        taken_ = active_.fetch_add(1) < limit;
        if (!taken_)
            active_.fetch_sub(1);
    }
    ~Slot() {
        if (taken_)
            active_.fetch_sub(1);
    }
    explicit operator bool() const { return taken_; }

private:
    std::atomic<int>& active_;
    bool taken_;
};

bool pathIs(const QString& path, const char* action) {
    return path.compare(QLatin1String(action), Qt::CaseInsensitive) == 0;
}

// The read endpoints whose GET answers are kept. The dispatcher and the poller's look-up
// share them, so both make the same cache key.
constexpr KeptRoute ofiRoute{"/ofi", nullptr};
constexpr KeptRoute paramRoute{"/Param", nullptr};
constexpr KeptRoute busytableRoute{"/busytable", nullptr};
constexpr KeptRoute kerdzebiRoute{"/kerdzebi", nullptr};
constexpr KeptRoute shekvetaRoute{"/shekveta", "table"};
constexpr KeptRoute samzaRoute{"/samza", "ofi"};
constexpr const KeptRoute* keptRoutes[] = {&ofiRoute,      &paramRoute,    &busytableRoute,
                                           &kerdzebiRoute, &shekvetaRoute, &samzaRoute};

bool sameLetters(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// The change stamp read by the poller for the request it answers next, on its own thread.
thread_local std::optional<quint64> stampJustRead;
// The change stamp a poller read in one of its rounds: every request of that round had
// arrived before it was read, so it serves them all.
struct RoundStamp {
    std::uint64_t round = 0;
    std::optional<quint64> stamp;
};
thread_local RoundStamp roundStamp;

std::string firstValue(const httplib::Params& params, const char* field) {
    const auto range = params.equal_range(field);
    return range.first == range.second ? std::string() : range.first->second;
}

std::string cacheKey(const KeptRoute& route, const httplib::Params& params) {
    std::string key = route.path;
    if (route.field) {
        key += '\n';
        key += firstValue(params, route.field);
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
    if (options_.database)
        db::setDefaultDatabase(*options_.database);

    ConnectionLimits limits;
    limits.workers = options_.workers;
    limits.requestDeadline = options_.requestDeadline;
    limits.keepAliveTimeout = options_.keepAliveTimeout;
    limits.perAddress = options_.connectionsPerAddress;
    auto server = std::make_unique<HttpServer>(limits);
    server->set_tcp_nodelay(true);
    server->answeredAtOnce = [this](const std::string& head, std::size_t room,
                                    std::uint64_t round) {
        return answeredFromCache(head, room, round);
    };
    // A SQLite file takes one writer at a time: its writes are answered in order by one
    // thread rather than by workers queueing for the turn.
    if (options_.database && options_.database->engine == db::Engine::SQLite)
        server->oneAtATime = [](const std::string& head) {
            return head.compare(0, 5, "POST ") == 0 || head.compare(0, 4, "PUT ") == 0 ||
                   head.compare(0, 7, "DELETE ") == 0;
        };
    // SO_REUSEADDR alone: the library's default, SO_REUSEPORT, would let a second service
    // bind a port that is in use. The socket is kept to widen its backlog after binding.
    auto listening = std::make_shared<std::atomic<int>>(-1);
    server->set_socket_options([listening](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening->store(sock);
    });
    // Only the Keep-Alive header's words: the connections are kept by HttpServer.
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(std::max<time_t>(
        1, std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    server->set_payload_max_length(limits.maxBody);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->Patch(".*", handler);
    // Requests without a body are answered before the library looks at their method: it has
    // no table for some methods and refuses a POST or PUT that announces no length.
    server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            handle(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });

    const std::string host = bindAddress.toStdString();
    int bound = port;
    if (port == 0) {
        bound = server->bind_to_any_port(host);
        if (bound <= 0)
            throw Error(QStringLiteral("Cannot listen on %1: %2")
                            .arg(bindAddress, bindProblem(bindAddress, 0)));
    } else if (!server->bind_to_port(host, port)) {
        const QString why = bindProblem(bindAddress, port);
        throw Error(QStringLiteral("Cannot listen on %1 port %2: %3")
                        .arg(bindAddress)
                        .arg(port)
                        .arg(why.isEmpty() ? QStringLiteral("the address cannot be bound") : why));
    }
    // The library listens with a backlog of 5, too few for a room of devices connecting at
    // once; listening again only changes the backlog.
    ::listen(listening->load(), SOMAXCONN);
    server_ = std::move(server);
    port_ = bound;
    listener_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // stop() only reaches a server that has begun listening.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void Service::stop() {
    if (!server_)
        return;
    server_->stop();
    if (listener_.joinable())
        listener_.join();
    server_->closeConnections();
    server_.reset();
    port_ = 0;
}

void Service::handle(const httplib::Request& request, httplib::Response& response) {
    Exchange x{request,
               response,
               options_,
               QString::fromUtf8(request.path.data(), qsizetype(request.path.size())),
               methodOf(request.method),
               samples::isLoopback(request.remote_addr)};
    const Slot slot(active_, options_.maxActive);
    if (!slot)
        return x.sendErrorPage(QString::fromLatin1(tooBusyMessage));
    try {
        dispatch(x);
    } catch (const db::Unavailable& e) {
        x.sendUnavailable(e);
    } catch (const Error& e) {
        x.sendErrorPage(e.message());
    } catch (const std::exception& e) {
        x.sendErrorPage(QString::fromUtf8(e.what()));
    }
    // The devices' JSON answers carry "Content-Encoding: charset=UTF-8", which names no
    // coding; a browser refuses to read such an answer. A page's requests are told by
    // Sec-Fetch-Mode, which browsers add and scripts cannot: they get the answer without it.
    // Kept answers stay as the devices get them.
    if (request.has_header("Sec-Fetch-Mode") &&
        response.get_header_value("Content-Encoding") == "charset=UTF-8")
        response.headers.erase("Content-Encoding");
}

void Service::cached(Exchange& x, const KeptRoute& route, void (*handler)(Exchange&)) {
    if (!options_.cacheAnswers)
        return handler(x);
    // The stamp is read before the answer is made, so an answer never carries a stamp newer
    // than what it shows. A stamp that cannot be read proves nothing: the answer is made
    // afresh, and whatever failed fails again there, as it would without the cache.
    // The poller has just read it when it chose to answer this request itself.
    std::optional<quint64> stamp = std::exchange(stampJustRead, std::nullopt);
    try {
        if (!stamp)
            stamp = db::changeStamp(x.db());
    } catch (const Error&) {
    }
    if (!stamp)
        return handler(x);
    // The answer depends on the route and on the one query field its handler reads.
    const std::string key = cacheKey(route, x.request.params);
    if (cache_.answer(key, *stamp, x.response))
        return;
    handler(x);
    if (x.response.status == 200)
        cache_.keep(key, *stamp, x.response);
}

bool Service::answeredFromCache(const std::string& head, std::size_t room, std::uint64_t round) {
    stampJustRead.reset();
    // Only where reading the change stamp waits on nothing: a SQLite file.
    if (!options_.cacheAnswers || !options_.database ||
        options_.database->engine != db::Engine::SQLite || head.compare(0, 4, "GET ") != 0)
        return false;
    const std::size_t end = head.find(' ', 4);
    if (end == std::string::npos)
        return false;
    const std::string target = head.substr(4, end - 4);
    const std::size_t query = target.find('?');
    const std::string path = target.substr(0, query);
    const KeptRoute* route = nullptr;
    for (const KeptRoute* r : keptRoutes)
        if (sameLetters(path, r->path))
            route = r;
    if (!route)
        return false;
    httplib::Params params;
    if (query != std::string::npos)
        httplib::detail::parse_query_text(target.substr(query + 1), params);
    try {
        if (roundStamp.round != round || !roundStamp.stamp)
            roundStamp = {round, db::changeStamp(db::threadDb())};
        const std::optional<quint64> stamp = roundStamp.stamp;
        if (!stamp || !cache_.has(cacheKey(*route, params), *stamp, room))
            return false;
        stampJustRead = stamp;
        return true;
    } catch (const Error&) {
        return false;
    }
}

void Service::dispatch(Exchange& x) {
    const QString& path = x.path;
    // The action table, in order; "/" alone and the empty path are the root.
    if (pathIs(path, "/ReverseString"))
        return samples::page(x, QStringLiteral("ReverseString.html"));
    if (x.localCaller && pathIs(path, "/ServerFunctionInvoker"))
        return samples::page(x, QStringLiteral("ServerFunctionInvoker.html"));
    if (path.isEmpty() || path == u"/")
        return samples::page(x, QStringLiteral("ReverseString.html"));
    const bool get = x.method == Method::Get;
    if (pathIs(path, ofiRoute.path))
        return get ? cached(x, ofiRoute, endpoints::ofi) : endpoints::ofi(x);
    if (pathIs(path, paramRoute.path) && get)
        return cached(x, paramRoute, endpoints::param);
    if (pathIs(path, busytableRoute.path))
        return get ? cached(x, busytableRoute, endpoints::busytable) : endpoints::busytable(x);
    if (pathIs(path, kerdzebiRoute.path) && get)
        return cached(x, kerdzebiRoute, endpoints::kerdzebi);
    if (pathIs(path, shekvetaRoute.path))
        return get ? cached(x, shekvetaRoute, endpoints::shekveta) : endpoints::shekveta(x);
    if (pathIs(path, samzaRoute.path))
        return get ? cached(x, samzaRoute, endpoints::samza) : endpoints::samza(x);
    // Then the REST methods, then static files; whatever is left goes to the root.
    if (path.startsWith(QStringLiteral("/datasnap"), Qt::CaseInsensitive))
        return samples::datasnap(x);
    if (samples::staticFile(x))
        return;
    x.redirectToRoot();
}

} // namespace velmora::service
