#include "connections.h"

#include "exchange.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::service {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t wakeId = 0;
constexpr std::size_t readPerEvent = 256 * 1024;
// The room an answer of a write needs in the socket's buffer to be given by the writer.
constexpr std::size_t oneAtATimeRoom = 16 * 1024;
constexpr std::size_t maxChunkLine = 1024;
constexpr std::chrono::milliseconds sweepEvery{10};

// What reading a part of a request came to, when it is not the status of a refusal.
constexpr int needMore = 0;
constexpr int complete = 1;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The comma-separated elements of a header value, trimmed.
std::vector<std::string> elements(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        out.push_back(trim(value.substr(start, comma - start)));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

bool allDigits(const std::string& text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line without its line feed and carriage return.
std::string lineAt(const std::string& text, std::size_t from, std::size_t lineFeed) {
    std::size_t end = lineFeed;
    if (end > from && text[end - 1] == '\r')
        --end;
    return text.substr(from, end - from);
}

void address(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    const int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&a), &length)
                        : getsockname(sock, reinterpret_cast<sockaddr*>(&a), &length);
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (rc != 0 || getnameinfo(reinterpret_cast<sockaddr*>(&a), length, host, sizeof host, service,
                               sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// Writes what fits at once; the short answers written this way fit a socket's buffer.
void sendNow(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n =
            ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

// What the socket's send buffer can still take without blocking, less room for the head of
// an answer; 0 when that cannot be told. `size` keeps the buffer's size as first read: the
// kernel only ever grows it.
std::size_t sendRoom(int fd, int& size) {
    socklen_t length = sizeof size;
    if (size <= 0 && getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) {
        size = 0;
        return 0;
    }
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0)
        return 0;
    // The kernel counts its bookkeeping in the buffer too: half of it is payload.
    const long room = long(size) / 2 - long(queued) - 1024;
    return room > 0 ? std::size_t(room) : 0;
}

// The library's own work-queue, given to its accepting loop: handing a socket to the poller
// takes no time, so it runs at once.
class AtOnce final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

} // namespace

// What the poller knows of a connection. A connection belongs to the poller while it is
// not `busy`, and to the worker answering its request while it is.
struct HttpServer::Connection {
    enum class State { Idle, Head, Body, Lingering };

    std::uint64_t id = 0;
    int shard = 0; // the poller that reads it
    int fd = -1;
    std::string peer;
    int peerPort = 0;
    std::string local;
    int localPort = 0;
    int sendBuffer = 0; // its size, once read
    bool busy = false;
    bool peerDone = false; // the client has sent all it will send
    bool fresh = true;     // no request answered yet
    State state = State::Idle;
    Clock::time_point deadline;
    std::string in; // received, not yet taken into a request

    // The request being read.
    std::size_t scanned = 0; // of the head in `in`
    std::string head;        // request line and kept headers, each ending in CRLF
    bool hasLength = false;
    std::size_t length = 0;
    bool chunked = false;
    bool expectContinue = false;
    bool closeAfter = false;
    bool form = false;
    std::string body;
    std::size_t chunkLeft = 0;
    bool chunkEnd = false; // the line end after a chunk's data is due
    bool trailers = false;
    std::size_t trailerBytes = 0;
    std::size_t discarded = 0; // read and dropped after a refusal

    void startRequest() {
        scanned = 0;
        head.clear();
        hasLength = chunked = expectContinue = closeAfter = form = false;
        length = chunkLeft = trailerBytes = 0;
        chunkEnd = trailers = false;
        body.clear();
    }
};

struct HttpServer::Request {
    std::string text; // as the library reads it: head, Content-Length when there is a body, body
    std::size_t bodyAt = 0;
    bool closeAfter = false;
    bool form = false;
};

namespace {

// The request read from memory; the answer written to the socket.
class Stream final : public httplib::Stream {
public:
    Stream(int fd, const std::string& request, std::chrono::milliseconds writeTimeout,
           const std::string& peer, int peerPort, const std::string& local, int localPort)
        : fd_(fd), request_(request), writeTimeout_(writeTimeout), peer_(peer), peerPort_(peerPort),
          local_(local), localPort_(localPort) {}

    bool failed() const { return failed_; }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return !failed_; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.size() - position_);
        std::copy_n(request_.data() + position_, n, ptr);
        position_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (!failed_ && sent < size) {
            const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, int(writeTimeout_.count())) <= 0)
                    failed_ = true;
            } else {
                failed_ = true;
            }
        }
        return failed_ ? -1 : ssize_t(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peerPort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_;
        port = localPort_;
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    const std::string& request_;
    std::size_t position_ = 0;
    std::chrono::milliseconds writeTimeout_;
    const std::string& peer_;
    int peerPort_;
    const std::string& local_;
    int localPort_;
    bool failed_ = false;
};

} // namespace

HttpServer::HttpServer(const ConnectionLimits& limits)
    : limits_(limits), pool_(std::size_t(std::max(1, limits.workers))), writer_(1) {
    new_task_queue = [] { return new AtOnce; };
    const int count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Poller>();
        p->epoll = epoll_create1(EPOLL_CLOEXEC);
        p->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        p->buffer.resize(64 * 1024);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = wakeId;
        epoll_ctl(p->epoll, EPOLL_CTL_ADD, p->wake, &e);
        pollers_.push_back(std::move(p));
    }
    for (int i = 0; i < count; ++i)
        pollers_[std::size_t(i)]->thread = std::thread([this, i] { poll(i); });
}

HttpServer::~HttpServer() {
    closeConnections();
}

void HttpServer::closeConnections() {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        stopping_ = true;
        // A worker's write or read ends at once; the worker closes its connection.
        for (const auto& [id, c] : connections_)
            if (c->busy)
                ::shutdown(c->fd, SHUT_RDWR);
    }
    const std::uint64_t one = 1;
    for (const auto& p : pollers_)
        (void)!::write(p->wake, &one, sizeof one);
    for (const auto& p : pollers_)
        p->thread.join();
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            const auto next = std::next(it);
            if (!it->second->busy)
                discard(it->first);
            it = next;
        }
    }
    pool_.shutdown();
    writer_.shutdown();
    for (const auto& p : pollers_) {
        ::close(p->epoll);
        ::close(p->wake);
    }
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    address(sock, true, c->peer, c->peerPort);
    address(sock, false, c->local, c->localPort);

    std::unique_lock lock(mutex_);
    if (stopping_) {
        ::close(sock);
        return true;
    }
    int& open = perAddress_[c->peer];
    if (open >= limits_.perAddress) {
        lock.unlock();
        const QByteArray page = statusPage(503, refusalMessage(503), QString());
        sendNow(sock, QStringLiteral("HTTP/1.1 503 %1\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                     "Content-Length: %2\r\nConnection: close\r\n\r\n")
                              .arg(QLatin1String(reasonPhrase(503)))
                              .arg(page.size())
                              .toStdString() +
                          page.toStdString());
        ::close(sock);
        return true;
    }
    ++open;
    c->id = nextId_++;
    c->shard = int(c->id % pollers_.size());
    c->deadline = Clock::now() + limits_.requestDeadline;
    const Connection& added = *connections_.emplace(c->id, std::move(c)).first->second;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = added.id;
    epoll_ctl(pollers_[std::size_t(added.shard)]->epoll, EPOLL_CTL_ADD, added.fd, &e);
    return true;
}

HttpServer::Connection* HttpServer::find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void HttpServer::discard(std::uint64_t id) {
    const auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    const auto open = perAddress_.find(it->second->peer);
    if (open != perAddress_.end() && --open->second <= 0)
        perAddress_.erase(open);
    ::close(it->second->fd);
    connections_.erase(it);
}

void HttpServer::arm(const Connection& c) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = c.id;
    epoll_ctl(pollers_[std::size_t(c.shard)]->epoll, EPOLL_CTL_MOD, c.fd, &e);
}

void HttpServer::poll(int shard) {
    Poller& me = *pollers_[std::size_t(shard)];
    std::vector<epoll_event> events(64);
    struct Arrival {
        std::uint64_t id;
        std::size_t got;
        bool ended;
    };
    std::vector<Arrival> arrivals;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        const int n = epoll_wait(me.epoll, events.data(), int(events.size()), 100);
        // First everything the ready sockets hold is read, then it is handled, in a new
        // round (see answeredAtOnce).
        arrivals.clear();
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[std::size_t(i)].data.u64;
            if (id == wakeId) {
                woken = true;
            } else if (Connection* c = find(id)) {
                bool ended = false;
                const std::size_t got = readSocket(*c, ended);
                arrivals.push_back({id, got, ended});
            }
        }
        ++me.round;
        for (const Arrival& a : arrivals)
            if (Connection* c = find(a.id))
                received(*c, a.got, a.ended);
        if (woken) {
            std::uint64_t count = 0;
            (void)!::read(me.wake, &count, sizeof count);
            std::vector<std::uint64_t> back;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                back.swap(me.handedBack);
            }
            for (const std::uint64_t id : back)
                returned(id);
        }
        // Connections whose requests this poller answered itself take their next request,
        // which arrived before this round too.
        while (!me.answeredHere.empty()) {
            std::vector<std::uint64_t> answered;
            answered.swap(me.answeredHere);
            for (const std::uint64_t id : answered)
                returned(id);
        }
        sweep(shard);
    }
}

std::size_t HttpServer::readSocket(Connection& c, bool& ended) {
    std::size_t got = 0;
    ended = false;
    while (got < readPerEvent) {
        std::vector<char>& buffer = pollers_[std::size_t(c.shard)]->buffer;
        const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            got += std::size_t(n);
            if (c.state == Connection::State::Lingering)
                c.discarded += std::size_t(n);
            else
                c.in.append(buffer.data(), std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            ended = true;
            break;
        }
    }
    return got;
}

void HttpServer::received(Connection& c, std::size_t got, bool ended) {
    c.peerDone = ended;
    if (c.state == Connection::State::Lingering) {
        // A refused client's remaining request is read and dropped for a while, so that it
        // reads the refusal instead of a reset connection.
        if (ended || c.discarded > 2 * limits_.maxBody + limits_.maxHead) {
            std::lock_guard lock(mutex_);
            discard(c.id);
        } else {
            arm(c);
        }
        return;
    }
    if (got > 0 && advance(c))
        return;
    if (ended && c.state != Connection::State::Lingering) {
        std::lock_guard lock(mutex_);
        discard(c.id);
        return;
    }
    arm(c);
}

void HttpServer::returned(std::uint64_t id) {
    Connection* c = find(id);
    if (!c)
        return;
    c->state = Connection::State::Idle;
    c->fresh = false;
    c->deadline = Clock::now() + limits_.keepAliveTimeout;
    if (!c->in.empty() && advance(*c))
        return;
    if (c->peerDone && c->state != Connection::State::Lingering) {
        std::lock_guard lock(mutex_);
        discard(id);
        return;
    }
    arm(*c);
}

void HttpServer::sweep(int shard) {
    // Deadlines are seconds long: a look every few milliseconds is enough, and spares the
    // busy poller a walk over every connection at each round.
    const Clock::time_point now = Clock::now();
    Poller& me = *pollers_[std::size_t(shard)];
    if (now - me.swept < sweepEvery)
        return;
    me.swept = now;
    std::vector<Connection*> late;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, c] : connections_)
            if (c->shard == shard && !c->busy && c->deadline <= now)
                late.push_back(c.get());
    }
    for (Connection* c : late) {
        // A request begun and not finished in time is answered; an idle connection, or a
        // refused one that has lingered, just ends.
        if (c->state == Connection::State::Head || c->state == Connection::State::Body) {
            (void)refuse(*c, 408);
            arm(*c);
            continue;
        }
        std::lock_guard lock(mutex_);
        discard(c->id);
    }
}

QString HttpServer::refusalMessage(int status) const {
    switch (status) {
    case 408:
        return QStringLiteral("მოთხოვნა დროულად ვერ მოვიდა.");
    case 413:
        return QStringLiteral("მოთხოვნის შიგთავსი %1 კბ-ზე დიდი ვერ იქნება.")
            .arg(limits_.maxBody / 1024);
    case 414:
        return QStringLiteral("მოთხოვნის მისამართი ზედმეტად გრძელია.");
    case 415:
        return QStringLiteral("შეკუმშული შიგთავსი არ მიიღება.");
    case 431:
        return QStringLiteral("მოთხოვნის სათაურები ზედმეტად დიდია.");
    case 501:
        return QStringLiteral("შიგთავსის გადაცემის ეს წესი არ მიიღება.");
    case 503:
        return QStringLiteral("ამ მისამართიდან ზედმეტად ბევრი კავშირია გახსნილი.");
    default:
        return QStringLiteral("მოთხოვნა არასწორად არის შედგენილი.");
    }
}

bool HttpServer::refuse(Connection& c, int status) {
    const QByteArray page = statusPage(status, refusalMessage(status), QString());
    sendNow(c.fd, QStringLiteral("HTTP/1.1 %1 %2\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                 "Content-Length: %3\r\nConnection: close\r\n\r\n")
                          .arg(status)
                          .arg(QLatin1String(reasonPhrase(status)))
                          .arg(page.size())
                          .toStdString() +
                      page.toStdString());
    ::shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::Lingering;
    c.in.clear();
    c.in.shrink_to_fit();
    c.body.clear();
    c.body.shrink_to_fit();
    c.deadline = Clock::now() + limits_.requestDeadline;
    return false;
}

// Finds the end of the head in `in` and checks the request line and headers; keeps the head
// for the library in `head`, without the headers the poller has dealt with, and takes it out
// of `in`.
int HttpServer::readHead(Connection& c) {
    // The head ends with an empty line.
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        const std::size_t lineFeed = c.in.find('\n', c.scanned);
        const std::size_t lineLength =
            (lineFeed == std::string::npos ? c.in.size() : lineFeed) - c.scanned;
        if (lineLength > limits_.maxLine + 1)
            return c.scanned == 0 ? 414 : 431;
        if (lineFeed == std::string::npos) {
            if (c.in.size() > limits_.maxHead)
                return 431;
            return needMore;
        }
        const bool empty = lineLength == 0 || (lineLength == 1 && c.in[c.scanned] == '\r');
        c.scanned = lineFeed + 1;
        if (c.scanned > limits_.maxHead + 2)
            return 431;
        if (empty)
            end = c.scanned;
    }

    // The request line: the library reads it; the version decides what the headers need.
    const std::size_t firstLineFeed = c.in.find('\n');
    const std::string requestLine = lineAt(c.in, 0, firstLineFeed);
    const std::size_t space = requestLine.rfind(' ');
    if (space == std::string::npos)
        return 400;
    const std::string version = requestLine.substr(space + 1);
    c.head = requestLine + "\r\n";

    int count = 0;
    int hosts = 0;
    bool transferCoding = false;
    std::vector<std::string> transferCodings;
    bool contentCoding = false;
    bool keepAlive = false;
    for (std::size_t from = firstLineFeed + 1; from < end;) {
        const std::size_t lineFeed = c.in.find('\n', from);
        const std::string line = lineAt(c.in, from, lineFeed);
        from = lineFeed + 1;
        if (line.empty())
            break;
        if (++count > limits_.maxHeaders)
            return 431;
        const std::size_t colon = line.find(':');
        if (line[0] == ' ' || line[0] == '\t' || colon == std::string::npos || colon == 0 ||
            line.find_first_of(" \t") < colon)
            return 400;
        const std::string name = lower(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        bool keep = true;
        if (name == "host") {
            ++hosts;
        } else if (name == "content-length") {
            // Digits only; the same length however often it is given.
            for (const std::string& e : elements(value)) {
                if (!allDigits(e, 18))
                    return 400;
                const std::size_t n = std::stoull(e);
                if (c.hasLength && n != c.length)
                    return 400;
                c.hasLength = true;
                c.length = n;
            }
            keep = false;
        } else if (name == "transfer-encoding") {
            transferCoding = true;
            for (const std::string& e : elements(value))
                transferCodings.push_back(lower(e));
            keep = false;
        } else if (name == "content-encoding") {
            // Only a body as it is; a parameter (some devices send "charset=UTF-8") names
            // no coding.
            for (const std::string& e : elements(value)) {
                const std::string coding = lower(e);
                if (!coding.empty() && coding != "identity" &&
                    coding.find('=') == std::string::npos)
                    contentCoding = true;
            }
            keep = false;
        } else if (name == "expect") {
            c.expectContinue = lower(value) == "100-continue";
            keep = false;
        } else if (name == "connection") {
            for (const std::string& e : elements(value)) {
                c.closeAfter = c.closeAfter || lower(e) == "close";
                keepAlive = keepAlive || lower(e) == "keep-alive";
            }
        } else if (name == "content-type") {
            c.form = lower(value).rfind("application/x-www-form-urlencoded", 0) == 0;
        }
        if (keep)
            c.head += line + "\r\n";
    }
    if (hosts > 1 || (version == "HTTP/1.1" && hosts == 0))
        return 400;
    if (transferCoding) {
        if (c.hasLength)
            return 400;
        if (transferCodings != std::vector<std::string>{"chunked"})
            return 501;
        c.chunked = true;
    }
    if (contentCoding)
        return 415;
    if (c.hasLength && c.length > limits_.maxBody)
        return 413;
    if (version != "HTTP/1.1" && !(version == "HTTP/1.0" && keepAlive))
        c.closeAfter = true;

    c.in.erase(0, end);
    return complete;
}

// Takes the chunks that have arrived into `body`, out of `in`.
int HttpServer::readChunks(Connection& c) {
    std::size_t p = 0;
    bool ended = false;
    while (!ended) {
        if (c.trailers) {
            const std::size_t lineFeed = c.in.find('\n', p);
            const std::size_t length =
                (lineFeed == std::string::npos ? c.in.size() : lineFeed + 1) - p;
            if (c.trailerBytes + length > limits_.maxHead)
                return 431;
            if (lineFeed == std::string::npos)
                break;
            ended = lineAt(c.in, p, lineFeed).empty();
            c.trailerBytes += length;
            p = lineFeed + 1;
        } else if (c.chunkLeft > 0) {
            const std::size_t take = std::min(c.chunkLeft, c.in.size() - p);
            c.body.append(c.in, p, take);
            p += take;
            c.chunkLeft -= take;
            if (c.chunkLeft > 0)
                break;
            c.chunkEnd = true;
        } else if (c.chunkEnd) {
            if (p + 2 > c.in.size() && !(p < c.in.size() && c.in[p] == '\n'))
                break;
            if (c.in.compare(p, 2, "\r\n") == 0)
                p += 2;
            else if (c.in[p] == '\n')
                p += 1;
            else
                return 400;
            c.chunkEnd = false;
        } else {
            const std::size_t lineFeed = c.in.find('\n', p);
            if (lineFeed == std::string::npos) {
                if (c.in.size() - p > maxChunkLine)
                    return 400;
                break;
            }
            std::string size = lineAt(c.in, p, lineFeed);
            size = trim(size.substr(0, size.find(';')));
            if (size.empty() || size.size() > 15 ||
                size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return 400;
            const std::size_t n = std::stoull(size, nullptr, 16);
            p = lineFeed + 1;
            if (c.body.size() + n > limits_.maxBody)
                return 413;
            c.chunkLeft = n;
            c.trailers = n == 0;
        }
    }
    c.in.erase(0, p);
    return ended ? complete : needMore;
}

bool HttpServer::advance(Connection& c) {
    using State = Connection::State;
    if (c.state == State::Idle) {
        // Empty lines before a request line are skipped.
        const std::size_t start = c.in.find_first_not_of("\r\n");
        c.in.erase(0, start == std::string::npos ? c.in.size() : start);
        if (c.in.empty())
            return false;
        c.state = State::Head;
        c.startRequest();
        if (!c.fresh)
            c.deadline = Clock::now() + limits_.requestDeadline;
    }
    if (c.state == State::Head) {
        if (const int head = readHead(c); head != complete)
            return head == needMore ? false : refuse(c, head);
        c.state = State::Body;
        const bool bodyDue = c.chunked || (c.hasLength && c.length > 0);
        if (c.expectContinue && bodyDue && c.in.empty())
            sendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (c.chunked) {
        if (const int body = readChunks(c); body != complete)
            return body == needMore ? false : refuse(c, body);
    } else {
        const std::size_t length = c.hasLength ? c.length : 0;
        if (c.in.size() < length)
            return false;
        c.body.assign(c.in, 0, length);
        c.in.erase(0, length);
    }

    auto request = std::make_shared<Request>();
    request->text = c.head;
    if (c.hasLength || c.chunked)
        request->text += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    request->text += "\r\n";
    request->bodyAt = request->text.size();
    request->text += c.body;
    request->closeAfter = c.closeAfter;
    request->form = c.form;
    c.body.clear();
    c.state = State::Idle;
    {
        std::lock_guard lock(mutex_);
        c.busy = true;
    }
    // An answer from memory that the socket takes without waiting is written here at once.
    const bool bodiless = !c.hasLength && !c.chunked;
    const std::size_t room = bodiless || oneAtATime ? sendRoom(c.fd, c.sendBuffer) : 0;
    if (answeredAtOnce && bodiless && room > 0 &&
        answeredAtOnce(c.head, room, pollers_[std::size_t(c.shard)]->round)) {
        serve(c.id, request, true);
        return true;
    }
    // From here on the connection belongs to the worker. One that answers requests one at a
    // time is given only answers that the socket takes without waiting, so that a client
    // that does not read cannot hold up the others.
    if (oneAtATime && room >= oneAtATimeRoom && oneAtATime(c.head)) {
        writer_.enqueue([this, id = c.id, request] { serve(id, request); });
        return true;
    }
    pool_.enqueue([this, id = c.id, request] { serve(id, request); });
    return true;
}

void HttpServer::serve(std::uint64_t id, const std::shared_ptr<Request>& request, bool here) {
    Connection* c = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return discard(id);
        c = connections_.at(id).get();
    }
    Stream stream(c->fd, request->text, limits_.writeTimeout, c->peer, c->peerPort, c->local,
                  c->localPort);
    bool closed = false;
    const bool written =
        process_request(stream, request->closeAfter, closed, [&](httplib::Request& r) {
            // The library reads a form's fields only from a body of at most 8 KiB; the
            // body's size is limited already, so its fields are read here.
            if (request->form) {
                httplib::detail::parse_query_text(request->text.substr(request->bodyAt), r.params);
                r.headers.erase("Content-Type");
            }
        });
    const bool keep = written && !closed && !request->closeAfter && !stream.failed();
    std::lock_guard lock(mutex_);
    c->busy = false;
    if (!keep || stopping_)
        return discard(id);
    Poller& poller = *pollers_[std::size_t(c->shard)];
    if (here) {
        poller.answeredHere.push_back(id);
        return;
    }
    poller.handedBack.push_back(id);
    const std::uint64_t one = 1;
    (void)!::write(poller.wake, &one, sizeof one);
}

} // namespace velmora::service
