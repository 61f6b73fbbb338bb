#include "httpserver.h"

#include "compression.h"
#include "db/error.h"
#include "pages.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/intrusive/list.hpp>

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <future>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>

namespace velmora::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace bi = boost::intrusive;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

namespace {

constexpr std::chrono::milliseconds sweepEvery{100};
// A connection whose write made no progress this long is ended first when the answers
// queued by all connections pass their budget.
constexpr std::chrono::milliseconds stalled{1000};
// The first bytes of every body are not counted against the body budgets: a device's body
// is never refused because others fill them.
constexpr std::size_t uncountedBody = 4 * 1024;
constexpr std::size_t readChunk = 64 * 1024;

// A request body that grows as it arrives: an announced length takes no memory before its
// bytes come (the body budgets count what is held).
struct GrowingBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
            if (length)
                body_.reserve(std::size_t(std::min<std::uint64_t>(*length, uncountedBody)));
            ec = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            std::size_t n = 0;
            for (auto it = asio::buffer_sequence_begin(buffers);
                 it != asio::buffer_sequence_end(buffers); ++it) {
                const asio::const_buffer b = *it;
                body_.append(static_cast<const char*>(b.data()), b.size());
                n += b.size();
            }
            ec = {};
            return n;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

using Parser = http::request_parser<GrowingBody>;

// Workers carry a name, for the profilers and debuggers.
void nameWorker() {
    thread_local bool named = false;
    if (!named) {
        pthread_setname_np(pthread_self(), "velmora-worker");
        named = true;
    }
}

// What an answer's wire form takes from its request.
struct Framing {
    bool head = false;     // HEAD: the head alone
    unsigned version = 11; // of the request
    bool keepAlive = true; // the client keeps the connection
    bool gzip = false;     // the client takes gzip
    bool browser = false;  // a browser's page asked (Sec-Fetch-Mode)
};

// An answer as it goes to the socket.
struct Outgoing {
    std::string head;
    std::shared_ptr<const std::string> body;
    std::size_t bodyLength = 0; // what is written of the body (none for HEAD)
    bool keep = true;           // the connection stays open afterwards
    // A never-ending answer: what the connection writes after the body.
    std::shared_ptr<MessageSource> stream;
    std::size_t size() const { return head.size() + bodyLength; }
};

bool startsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameName(text.substr(0, prefix.size()), prefix);
}

// Whether a Content-Encoding value names a coding (a parameter such as "charset=UTF-8", which
// some devices send, names none; neither does "identity").
bool namesCoding(std::string_view value) {
    for (const std::string_view coding : listElements(value))
        if (!sameName(coding, "identity") && coding.find('=') == std::string_view::npos)
            return true;
    return false;
}

QString refusalMessage(int status, const Limits& limits) {
    switch (status) {
    case 403:
        return QStringLiteral("ამ მისამართიდან სერვისთან დაკავშირება არ შეიძლება.");
    case 408:
        return QStringLiteral("მოთხოვნა დროულად ვერ მოვიდა.");
    case 413:
        return QStringLiteral("მოთხოვნის შიგთავსი %1 კბ-ზე დიდი ვერ იქნება.")
            .arg(limits.maxBody / 1024);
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

const QString busyReceiving =
    QStringLiteral("სერვისი ახლა სხვა მოთხოვნებს იღებს; სცადეთ ცოტა ხანში.");
const QString tooManyConnections =
    QStringLiteral("სერვისთან ზედმეტად ბევრი კავშირია გახსნილი; სცადეთ ცოტა ხანში.");

// The status a parser's error is refused with (the head's size is told apart by the caller).
int statusOf(const error_code& ec) {
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

// The hooks of the two lists a connection is in: every connection of its thread, and those
// waiting for (or reading) a request, oldest first.
struct AllTag;
struct ReadingTag;
using AllHook = bi::list_base_hook<bi::tag<AllTag>, bi::link_mode<bi::safe_link>>;
using ReadingHook = bi::list_base_hook<bi::tag<ReadingTag>, bi::link_mode<bi::safe_link>>;

} // namespace

class Connection;
class HttpCore;

using AllList = bi::list<Connection, bi::base_hook<AllHook>, bi::constant_time_size<false>>;
using ReadingList = bi::list<Connection, bi::base_hook<ReadingHook>, bi::constant_time_size<false>>;

// One thread's share of the connections: its io_context, the connections it reads and writes,
// the requests it answers itself in its next round.
struct Loop {
    explicit Loop(int index) : index(index), sweep(ioc) {}

    int index;
    // Shared with the accepting thread, which closes the oldest of them at the cap.
    std::mutex readingMutex;
    ReadingList reading;
    AllList all; // this thread only
    // Declared after the lists: handlers left in it at its end may still hold connections.
    asio::io_context ioc{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    asio::steady_timer sweep;

    struct Waiting {
        std::shared_ptr<Connection> connection;
        Request request;
        Framing framing;
    };
    std::vector<Waiting> round;
    std::vector<Waiting> answering;
    bool roundPosted = false;
    std::uint64_t roundNumber = 0;
    bool stopping = false; // connections are closed, and one that comes now is closed at once
};

// Connections and unanswered bodies of each client address.
class AddressBook {
public:
    // Counts a connection of `peer`; false (counting nothing) when it has `limit` already.
    bool enter(const std::string& peer, int limit) {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[peer];
        if (e.connections >= limit) {
            if (e.connections == 0 && e.body == 0)
                entries_.erase(peer);
            return false;
        }
        ++e.connections;
        return true;
    }
    void leave(const std::string& peer) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(peer);
        if (it != entries_.end() && --it->second.connections <= 0 && it->second.body == 0)
            entries_.erase(it);
    }
    // Counts `bytes` more of the bodies of `peer`; false when that is over its share or, for
    // an address holding more than the allowance, over the budget of all.
    bool chargeBody(const std::string& peer, std::size_t bytes, const Limits& limits) {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[peer];
        if (e.body + bytes > limits.bodiesPerAddress ||
            (e.body + bytes > limits.bodyAllowance && bodies_ + bytes > limits.bodies))
            return false;
        e.body += bytes;
        bodies_ += bytes;
        return true;
    }
    void releaseBody(const std::string& peer, std::size_t bytes) {
        if (bytes == 0)
            return;
        std::lock_guard lock(mutex_);
        bodies_ -= bytes;
        const auto it = entries_.find(peer);
        if (it == entries_.end())
            return;
        it->second.body -= std::min(bytes, it->second.body);
        if (it->second.connections <= 0 && it->second.body == 0)
            entries_.erase(it);
    }
    std::size_t bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    struct Entry {
        int connections = 0;
        std::size_t body = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bodies_ = 0;
};

class HttpCore {
public:
    HttpCore(const Limits& limits, AllowList allow, Handlers handlers);

    int start(const std::string& address, int port);
    void stop();

    const Limits limits;
    const AllowList allow;
    const Handlers handlers;
    AddressBook book;
    std::atomic<int> open{0};
    int cap = 0;
    std::atomic<std::size_t> answers{0}; // bytes of answers not yet taken by their clients
    std::atomic<std::size_t> peak{0};    // of answers and bodies, since memory was last trimmed
    std::atomic<int> closedSinceTrim{0};
    std::unique_ptr<asio::thread_pool> workers;

    // The answer of a request, whatever happens in the service.
    std::shared_ptr<const Prepared> answer(Request& request);
    Outgoing serialize(const Prepared& answer, const Framing& framing) const;
    // serialize(), or the 500 page when that fails (memory, compression): never throws out
    // of a worker or a reading thread.
    Outgoing writeOut(const std::shared_ptr<const Prepared>& answer, const Framing& framing) const;
    Outgoing refusal(int status, const QString& message, bool retryLater) const;
    void queueForRound(Loop& loop, Loop::Waiting waiting);
    void noteHeld(std::size_t bytes);
    // Runs `done` after loops `from`.. have each run in turn.
    void relay(std::size_t from, std::function<void()> done);

private:
    void accept();
    void admit(tcp::socket socket, Loop& loop);
    void refuseNow(tcp::socket& socket, int status, const QString& message) const;
    bool evictOne();
    void sweep(Loop& loop);
    void runRound(Loop& loop);
    void closeAll(Loop& loop);
    void trimMemory();

    std::vector<std::unique_ptr<Loop>> loops_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::unique_ptr<asio::steady_timer> acceptPause_;
    std::size_t next_ = 0;
    std::string keepAlive_;
    Clock::time_point trimmed_;
    std::atomic<bool> trimming_{false};
};

// One client connection. It belongs to its loop's thread: everything but eviction (posted to
// that thread) happens there.
class Connection : public std::enable_shared_from_this<Connection>,
                   public AllHook,
                   public ReadingHook {
public:
    enum class State { Reading, Handling, Writing, Refusing, Lingering, Streaming, Closed };

    Connection(HttpCore& server, Loop& loop, tcp::socket socket, std::string peer,
               unsigned short localPort)
        : server_(server), loop_(loop), socket_(std::move(socket)), peer_(std::move(peer)),
          localPort_(localPort), buffer_(server.limits.maxHead + readChunk) {}

    ~Connection() {
        // Every path closes a connection before letting it go; should one not, what it was
        // counted for is given back all the same.
        if (state_ != State::Closed) {
            releaseBody(takeBodyCharge());
            server_.answers -= std::exchange(answerCharge_, 0);
            server_.book.leave(peer_);
            --server_.open;
        }
        if (AllHook::is_linked())
            loop_.all.erase(loop_.all.iterator_to(*this));
        std::lock_guard lock(loop_.readingMutex);
        if (ReadingHook::is_linked())
            loop_.reading.erase(loop_.reading.iterator_to(*this));
    }

    bool closed() const { return state_ == State::Closed; }
    const std::string& peer() const { return peer_; }
    Loop& loop() { return loop_; }

    // Starts reading the first request (`accepted`: when the connection came).
    void start(Clock::time_point accepted) {
        loop_.all.push_back(*this);
        if (loop_.stopping)
            return close();
        since_ = accepted;
        beginRequest();
    }

    // Refuses a connection that may not talk to the service, before reading anything.
    void refuseAtOnce(int status) {
        loop_.all.push_back(*this);
        if (loop_.stopping)
            return close();
        since_ = Clock::now();
        state_ = State::Reading;
        refuse(status);
    }

    // Refuses the request being read with a short page, and ends the connection.
    void refuse(int status, const QString& message = QString(), bool retryLater = false) {
        if (state_ != State::Reading)
            return;
        releaseBody(takeBodyCharge());
        parser_.reset();
        leaveReading();
        discarded_ = buffer_.size();
        buffer_.consume(buffer_.size());
        state_ = State::Refusing;
        write(server_.refusal(status, message, retryLater));
        if (!reading_ && !peerEnded_)
            read();
    }

    // Writes an answer (on this connection's thread).
    void write(Outgoing out) {
        if (state_ == State::Closed)
            return;
        if (continuing_) {
            after_ = std::move(out);
            return;
        }
        if (state_ != State::Refusing)
            state_ = State::Writing;
        since_ = Clock::now();
        out_ = std::move(out);
        written_ = 0;
        answerCharge_ = out_.size();
        server_.answers += answerCharge_;
        server_.noteHeld(server_.answers.load());
        writeSome();
    }

    // Sends a request on to a worker.
    void dispatch(Request request, const Framing& framing) {
        const std::size_t charged = takeBodyCharge();
        auto job = [self = shared_from_this(), request = std::move(request), framing,
                    charged]() mutable {
            HttpCore& server = self->server_;
            Outgoing out = server.writeOut(server.answer(request), framing);
            request = Request(); // its body goes now
            server.book.releaseBody(self->peer_, charged);
            Loop& loop = self->loop_;
            asio::post(loop.ioc, [self = std::move(self), out = std::move(out)]() mutable {
                self->write(std::move(out));
            });
        };
        asio::post(*server_.workers, [job = std::move(job)]() mutable {
            nameWorker();
            job();
        });
    }

    // A request answered at once from memory.
    void answerNow(const std::shared_ptr<const Prepared>& answer, const Framing& framing) {
        releaseBody(takeBodyCharge());
        write(server_.writeOut(answer, framing));
    }

    // Closes the connection when the cap on connections needs room, unless it has since
    // begun to be answered.
    void evict() {
        if (state_ == State::Reading || state_ == State::Lingering || state_ == State::Streaming)
            close();
    }

    // Ends what has waited too long.
    void sweep(Clock::time_point now, bool overAnswers) {
        const Limits& l = server_.limits;
        switch (state_) {
        case State::Reading:
            if (!begun_ && buffer_.size() == 0) {
                if (now - since_ >= (fresh_ ? l.requestDeadline : l.keepAliveTimeout))
                    close();
            } else if (now - since_ >= l.requestDeadline) {
                refuse(408);
            }
            break;
        case State::Writing:
        case State::Refusing:
            if (now - since_ >= l.writeTimeout || (overAnswers && now - since_ >= stalled))
                close();
            break;
        case State::Lingering:
            if (now - since_ >= l.linger)
                close();
            break;
        case State::Streaming:
            if (messageWriting_ && now - since_ >= l.writeTimeout)
                close();
            break;
        default:
            break;
        }
    }

    void close() {
        if (state_ == State::Closed)
            return;
        const auto self = shared_from_this();
        state_ = State::Closed;
        leaveReading();
        error_code ignored;
        socket_.close(ignored);
        releaseBody(takeBodyCharge());
        if (answerCharge_ > 0)
            server_.answers -= std::exchange(answerCharge_, 0);
        out_ = Outgoing();
        after_.reset();
        parser_.reset();
        subscription_.reset();
        pending_.reset();
        server_.book.leave(peer_);
        --server_.open;
        ++server_.closedSinceTrim;
        if (AllHook::is_linked())
            loop_.all.erase(loop_.all.iterator_to(*this));
    }

private:
    void beginRequest() {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.limits.maxHead));
        parser_->body_limit(server_.limits.maxBody);
        headChecked_ = false;
        begun_ = false;
        state_ = State::Reading;
        if (!fresh_)
            since_ = Clock::now();
        enterReading();
        // Memory kept by an idle connection is given back.
        if (buffer_.size() == 0 && buffer_.capacity() > 8 * 1024)
            buffer_.shrink_to_fit();
        if (buffer_.size() > 0) {
            begun_ = true;
            parse();
        } else {
            read();
        }
    }

    void read() {
        if (reading_)
            return;
        const std::size_t n = beast::read_size(buffer_, readChunk);
        if (n == 0) {
            refuse(431);
            return;
        }
        reading_ = true;
        socket_.async_read_some(buffer_.prepare(n),
                                [self = shared_from_this()](const error_code& ec, std::size_t got) {
                                    self->received(ec, got);
                                });
    }

    void received(const error_code& ec, std::size_t got) {
        reading_ = false;
        if (state_ == State::Closed)
            return;
        buffer_.commit(got);
        if (state_ == State::Refusing || state_ == State::Lingering || state_ == State::Streaming) {
            // What a refused client (or one given a stream) still sends is read and dropped.
            discarded_ += buffer_.size();
            buffer_.consume(buffer_.size());
            const Limits& l = server_.limits;
            if (ec || discarded_ > 2 * l.maxBody + l.maxHead) {
                peerEnded_ = true;
                if (state_ == State::Lingering || state_ == State::Streaming)
                    close();
                return;
            }
            read();
            return;
        }
        if (ec) {
            // The client ended its side, or the connection broke: a request not read in
            // full can get no answer.
            close();
            return;
        }
        if (state_ != State::Reading)
            return;
        if (!begun_) {
            begun_ = true;
            if (!fresh_)
                since_ = Clock::now();
        }
        parse();
    }

    // Takes what has arrived into the request; refuses it, reads more, or hands it on.
    void parse() {
        while (state_ == State::Reading) {
            if (parser_->is_done()) {
                requestRead();
                return;
            }
            if (!parser_->is_header_done())
                skipBlankLines();
            if (buffer_.size() == 0) {
                read();
                return;
            }
            error_code ec;
            const asio::const_buffer data = buffer_.data();
            const std::size_t used = parser_->put(data, ec);
            if (!headChecked_ && parser_->is_header_done()) {
                headChecked_ = true;
                if (const int status =
                        checkHead(std::string_view(static_cast<const char*>(data.data()), used))) {
                    refuse(status);
                    return;
                }
                buffer_.consume(used);
                if (ec && ec != http::error::need_more) {
                    refuse(statusOf(ec));
                    return;
                }
                if (!parser_->is_done())
                    expectContinue();
                continue;
            }
            buffer_.consume(used);
            if (ec == http::error::header_limit) {
                refuse(headLimitStatus());
                return;
            }
            if (ec && ec != http::error::need_more) {
                refuse(statusOf(ec));
                return;
            }
            if (!chargeBody()) {
                refuse(503, busyReceiving, true);
                return;
            }
            if (used == 0 && !parser_->is_done()) {
                read();
                return;
            }
        }
    }

    // Empty lines before a request line are passed over.
    void skipBlankLines() {
        const auto* p = static_cast<const char*>(buffer_.data().data());
        std::size_t n = 0;
        while (n < buffer_.size() && (p[n] == '\r' || p[n] == '\n'))
            ++n;
        if (n > 0 && n < buffer_.size() && p[n - 1] == '\r')
            --n; // a CR that may start the line end of the next line stays
        buffer_.consume(n);
    }

    // The status of a head over its limit: 414 when the request line alone does not end
    // within its own limit.
    int headLimitStatus() const {
        // The parser may have taken the request line already.
        if (!parser_->get().target().empty())
            return 431;
        const std::string_view data(static_cast<const char*>(buffer_.data().data()),
                                    buffer_.size());
        const std::size_t lineEnd = data.find('\n');
        return lineEnd == std::string_view::npos || lineEnd > server_.limits.maxLine + 1 ? 414
                                                                                         : 431;
    }

    // What the framing leaves to the service: sizes and counts, Host, obsolete line folding,
    // transfer and content codings. `raw` is the head as it came. 0 when it may be read on.
    int checkHead(std::string_view raw) const {
        const Limits& l = server_.limits;
        const auto& m = parser_->get();
        if (m.target().size() > l.maxLine)
            return 414;
        int count = 0;
        int hosts = 0;
        bool transferCoding = false;
        bool contentCoding = false;
        for (const auto& f : m) {
            if (++count > l.maxHeaders || f.name_string().size() + f.value().size() + 2 > l.maxLine)
                return 431;
            if (f.name() == http::field::host)
                ++hosts;
            else if (f.name() == http::field::transfer_encoding)
                transferCoding = true;
            else if (f.name() == http::field::content_encoding)
                contentCoding = contentCoding || namesCoding(f.value());
        }
        // A header continued on the next line (a line feed followed by a blank).
        if (raw.find("\n ") != std::string_view::npos || raw.find("\n\t") != std::string_view::npos)
            return 400;
        if (m.version() == 11 ? hosts != 1 : hosts > 1)
            return 400;
        if (transferCoding) {
            // HTTP/1.0 has no chunked bodies; a message that has one cannot be framed.
            if (m.version() != 11)
                return 400;
            if (!sameName(trimmed(m[http::field::transfer_encoding]), "chunked"))
                return 501;
        }
        return contentCoding ? 415 : 0;
    }

    // "Expect: 100-continue" of an HTTP/1.1 client whose body has not come yet.
    void expectContinue() {
        const auto& m = parser_->get();
        if (m.version() != 11 || buffer_.size() > 0 ||
            !sameName(trimmed(m[http::field::expect]), "100-continue"))
            return;
        static const std::string text = "HTTP/1.1 100 Continue\r\n\r\n";
        continuing_ = true;
        asio::async_write(socket_, asio::buffer(text),
                          [self = shared_from_this()](const error_code& ec, std::size_t) {
                              self->continued(ec);
                          });
    }

    void continued(const error_code& ec) {
        continuing_ = false;
        if (state_ == State::Closed)
            return;
        if (ec) {
            close();
            return;
        }
        if (after_) {
            Outgoing out = std::move(*after_);
            after_.reset();
            write(std::move(out));
        }
    }

    // Counts the body's memory; false when the budgets have no room for it.
    bool chargeBody() {
        if (!parser_->is_header_done())
            return true;
        const std::size_t held = parser_->get().body().capacity();
        if (held <= uncountedBody || held <= bodyCharge_)
            return true;
        if (!server_.book.chargeBody(peer_, held - bodyCharge_, server_.limits))
            return false;
        bodyCharge_ = held;
        server_.noteHeld(server_.book.bodies());
        return true;
    }

    std::size_t takeBodyCharge() { return std::exchange(bodyCharge_, 0); }
    void releaseBody(std::size_t bytes) { server_.book.releaseBody(peer_, bytes); }

    void requestRead() {
        auto message = parser_->release();
        parser_.reset();
        Request r;
        r.method = std::string(message.method_string());
        r.target = std::string(message.target());
        r.version = message.version();
        Framing f;
        f.head = message.method() == http::verb::head;
        f.version = r.version;
        f.keepAlive = message.keep_alive() && answered_ + 1 < server_.limits.requestsPerConnection;
        if (const auto it = message.find(http::field::accept_encoding); it != message.end())
            f.gzip = compression::acceptsGzip(it->value());
        f.browser = message.find("Sec-Fetch-Mode") != message.end();
        r.body = std::move(message.body());
        r.headers = std::move(static_cast<Fields&>(message.base()));
        const std::size_t query = r.target.find('?');
        r.path = percentDecoded(std::string_view(r.target).substr(0, query), false);
        if (query != std::string::npos)
            parseFields(std::string_view(r.target).substr(query + 1), r.params);
        // A form's fields are read like the query's.
        if (startsWithLetters(r.header("Content-Type"), "application/x-www-form-urlencoded"))
            parseFields(r.body, r.params);
        r.peer = peer_;
        r.localPort = localPort_;

        leaveReading();
        state_ = State::Handling;
        fresh_ = false;
        if (server_.handlers.mayAnswerAtOnce && server_.handlers.mayAnswerAtOnce(r)) {
            server_.queueForRound(loop_, {shared_from_this(), std::move(r), f});
            return;
        }
        dispatch(std::move(r), f);
    }

    void writeSome() {
        const std::size_t headLeft = written_ < out_.head.size() ? out_.head.size() - written_ : 0;
        const std::size_t bodyDone = written_ - (out_.head.size() - headLeft);
        const std::size_t bodyLeft = out_.bodyLength - bodyDone;
        auto done = [self = shared_from_this()](const error_code& ec, std::size_t n) {
            self->wrote(ec, n);
        };
        const asio::const_buffer body = bodyLeft > 0
                                            ? asio::buffer(out_.body->data() + bodyDone, bodyLeft)
                                            : asio::const_buffer();
        if (headLeft == 0) {
            socket_.async_write_some(body, std::move(done));
            return;
        }
        const asio::const_buffer head = asio::buffer(out_.head.data() + written_, headLeft);
        if (bodyLeft == 0)
            socket_.async_write_some(head, std::move(done));
        else
            socket_.async_write_some(std::array<asio::const_buffer, 2>{head, body},
                                     std::move(done));
    }

    void wrote(const error_code& ec, std::size_t n) {
        if (state_ == State::Closed)
            return;
        if (ec) {
            close();
            return;
        }
        written_ += n;
        since_ = Clock::now();
        if (written_ < out_.size()) {
            writeSome();
            return;
        }
        server_.answers -= std::exchange(answerCharge_, 0);
        if (state_ == State::Streaming) {
            out_ = Outgoing();
            messageWriting_ = false;
            if (pending_)
                writeMessage(std::exchange(pending_, nullptr));
            return;
        }
        if (out_.stream) {
            std::shared_ptr<MessageSource> source = std::move(out_.stream);
            out_ = Outgoing();
            stream(*source);
            return;
        }
        const bool keep = out_.keep;
        out_ = Outgoing();
        if (state_ == State::Refusing || !keep) {
            linger();
            return;
        }
        ++answered_;
        beginRequest();
    }

    // After the head of a never-ending answer: the source's messages are written as they
    // come. A message that comes while one is being written waits; a later one replaces it,
    // but a sign of life never replaces news. The connection may be closed at the cap like
    // one waiting for a request (the client connects again).
    void stream(MessageSource& source) {
        state_ = State::Streaming;
        since_ = Clock::now();
        enterReading();
        std::weak_ptr<Connection> weak = weak_from_this();
        asio::io_context& ioc = loop_.ioc;
        subscription_ = source.subscribe([weak, &ioc](std::shared_ptr<const std::string> m) {
            asio::post(ioc, [weak, m = std::move(m)]() mutable {
                if (const auto c = weak.lock())
                    c->message(std::move(m));
            });
        });
        discarded_ = 0;
        buffer_.consume(buffer_.size());
        if (!reading_)
            read();
    }

    void message(std::shared_ptr<const std::string> m) {
        if (state_ != State::Streaming || !m || m->empty())
            return;
        if (!messageWriting_)
            return writeMessage(std::move(m));
        if (!pending_ || m->front() != ':')
            pending_ = std::move(m);
    }

    void writeMessage(std::shared_ptr<const std::string> m) {
        messageWriting_ = true;
        since_ = Clock::now();
        out_ = Outgoing();
        out_.bodyLength = m->size();
        out_.body = std::move(m);
        written_ = 0;
        writeSome();
    }

    // After the last answer: the sending side is closed, and what the client still sends is
    // read and dropped until it closes too, so that it reads the answer rather than a reset.
    void linger() {
        if (peerEnded_) {
            close();
            return;
        }
        state_ = State::Lingering;
        since_ = Clock::now();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        enterReading();
        buffer_.consume(buffer_.size());
        if (!reading_)
            read();
    }

    void enterReading() {
        std::lock_guard lock(loop_.readingMutex);
        if (ReadingHook::is_linked())
            loop_.reading.erase(loop_.reading.iterator_to(*this));
        loop_.reading.push_back(*this);
        readingSince_ = Clock::now();
    }

    void leaveReading() {
        std::lock_guard lock(loop_.readingMutex);
        if (ReadingHook::is_linked())
            loop_.reading.erase(loop_.reading.iterator_to(*this));
    }

    friend class HttpCore;

    HttpCore& server_;
    Loop& loop_;
    tcp::socket socket_;
    const std::string peer_;
    const unsigned short localPort_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    State state_ = State::Reading;
    bool fresh_ = true;  // no request read yet: its deadline runs from the accepting
    bool begun_ = false; // bytes of the current request have come
    bool headChecked_ = false;
    bool reading_ = false;
    bool peerEnded_ = false;
    bool continuing_ = false;        // "100 Continue" being written
    std::optional<Outgoing> after_;  // the answer that waits for it
    Clock::time_point since_;        // of the state's clock: idle, request, write progress
    Clock::time_point readingSince_; // guarded by the loop's readingMutex
    std::size_t bodyCharge_ = 0;
    std::size_t answerCharge_ = 0;
    std::size_t discarded_ = 0;
    int answered_ = 0;
    Outgoing out_;
    std::size_t written_ = 0;
    std::shared_ptr<void> subscription_;         // to the source of a stream
    std::shared_ptr<const std::string> pending_; // a stream's message waiting for the socket
    bool messageWriting_ = false;
};

HttpCore::HttpCore(const Limits& limits, AllowList allow, Handlers handlers)
    : limits(limits), allow(std::move(allow)), handlers(std::move(handlers)) {
    const long seconds = std::max<long>(
        1, long(std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    keepAlive_ = "timeout=" + std::to_string(seconds) +
                 ", max=" + std::to_string(limits.requestsPerConnection);
    if (limits.maxConnections > 0) {
        cap = limits.maxConnections;
    } else {
        // What the database connections, files and pipes of the process need is kept free.
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        const long files = r.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(r.rlim_cur);
        cap = int(std::clamp(files - 64 - 4L * limits.workers, 16L, 1L << 20));
    }
}

int HttpCore::start(const std::string& address, int port) {
    // Large bodies and answers are mapped memory of their own, given back to the system as
    // soon as they are freed, however many there were.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const int count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (int i = 0; i < count; ++i)
        loops_.push_back(std::make_unique<Loop>(i));
    Loop& first = *loops_.front();

    error_code ec;
    asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        tcp::resolver resolver(first.ioc);
        const auto found = resolver.resolve(address, std::to_string(port), ec);
        if (!ec && !found.empty())
            ip = found.begin()->endpoint().address();
    }
    const QString where =
        port == 0 ? QString::fromStdString(address)
                  : QStringLiteral("%1 port %2").arg(QString::fromStdString(address)).arg(port);
    if (ec)
        throw Error(QStringLiteral("Cannot listen on %1: %2")
                        .arg(where, QString::fromStdString(ec.message())));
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
        throw Error(QStringLiteral("Cannot listen on %1: %2")
                        .arg(where, QString::fromStdString(ec.message())));
    const int bound = acceptor_->local_endpoint().port();
    acceptPause_ = std::make_unique<asio::steady_timer>(first.ioc);

    workers = std::make_unique<asio::thread_pool>(std::size_t(std::max(1, limits.workers)));
    trimmed_ = Clock::now();
    for (const auto& loop : loops_) {
        Loop* l = loop.get();
        l->work.emplace(l->ioc.get_executor());
        l->sweep.expires_after(sweepEvery);
        l->sweep.async_wait([this, l](const error_code& e) {
            if (!e)
                sweep(*l);
        });
        l->thread = std::thread([l] {
            pthread_setname_np(pthread_self(), ("velmora-io" + std::to_string(l->index)).c_str());
            l->ioc.run();
        });
    }
    asio::post(first.ioc, [this] { accept(); });
    return bound;
}

void HttpCore::stop() {
    // Every thread closes its connections (the first one stops accepting too)...
    std::vector<std::future<void>> closed;
    for (const auto& loop : loops_) {
        auto done = std::make_shared<std::promise<void>>();
        closed.push_back(done->get_future());
        asio::post(loop->ioc, [this, l = loop.get(), done] {
            closeAll(*l);
            done->set_value();
        });
    }
    for (auto& f : closed)
        f.wait();
    // ...the workers finish what they have (their answers find the connections closed)...
    workers->join();
    // ...and the threads end once nothing is left to run.
    for (const auto& loop : loops_) {
        loop->work.reset();
        loop->thread.join();
    }
}

void HttpCore::relay(std::size_t from, std::function<void()> done) {
    if (from == loops_.size()) {
        done();
        return;
    }
    asio::post(loops_[from]->ioc, [this, from, done = std::move(done)]() mutable {
        relay(from + 1, std::move(done));
    });
}

void HttpCore::closeAll(Loop& loop) {
    if (loop.index == 0) {
        error_code ignored;
        acceptor_->close(ignored);
        acceptPause_->cancel();
    }
    loop.stopping = true;
    loop.sweep.cancel();
    while (!loop.all.empty())
        loop.all.front().shared_from_this()->close();
    loop.round.clear();
}

void HttpCore::accept() {
    Loop& target = *loops_[next_++ % loops_.size()];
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
            acceptPause_->expires_after(std::chrono::milliseconds(50));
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

void HttpCore::admit(tcp::socket socket, Loop& loop) {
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
    if (!book.enter(peer, limits.connectionsPerAddress)) {
        refuseNow(socket, 503, refusalMessage(503, limits));
        return;
    }
    if (open.fetch_add(1) >= cap && !evictOne()) {
        --open;
        book.leave(peer);
        refuseNow(socket, 503, tooManyConnections);
        return;
    }
    const bool allowed = allow.allows(remote.address());
    auto c =
        std::make_shared<Connection>(*this, loop, std::move(socket), std::move(peer), local.port());
    asio::post(loop.ioc, [c, allowed, now = Clock::now()] {
        if (allowed)
            c->start(now);
        else
            c->refuseAtOnce(403);
    });
}

void HttpCore::refuseNow(tcp::socket& socket, int status, const QString& message) const {
    // The page fits the new socket's buffer; what does not go at once is not waited for.
    const Outgoing out = refusal(status, message, true);
    error_code ec;
    socket.non_blocking(true, ec);
    const std::array<asio::const_buffer, 2> page{
        asio::buffer(out.head), out.body ? asio::buffer(*out.body) : asio::const_buffer()};
    socket.write_some(page, ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

bool HttpCore::evictOne() {
    std::shared_ptr<Connection> oldest;
    Loop* where = nullptr;
    {
        // The reading threads take one of these locks at a time; only this thread takes them
        // all, always in the same order.
        std::vector<std::unique_lock<std::mutex>> locks;
        for (const auto& loop : loops_)
            locks.emplace_back(loop->readingMutex);
        Connection* found = nullptr;
        for (const auto& loop : loops_) {
            for (Connection& c : loop->reading) {
                if (!found || c.readingSince_ < found->readingSince_) {
                    found = &c;
                    where = loop.get();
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

void HttpCore::sweep(Loop& loop) {
    // A sweep already due when the thread stopped is the last: nothing is armed again.
    if (loop.stopping)
        return;
    const Clock::time_point now = Clock::now();
    const bool overAnswers = answers.load() > limits.answers;
    for (auto it = loop.all.begin(); it != loop.all.end();) {
        Connection& c = *it;
        ++it;
        const auto keep = c.shared_from_this();
        c.sweep(now, overAnswers);
    }
    if (loop.index == 0)
        trimMemory();
    loop.sweep.expires_after(sweepEvery);
    loop.sweep.async_wait([this, l = &loop](const error_code& e) {
        if (!e)
            sweep(*l);
    });
}

void HttpCore::noteHeld(std::size_t bytes) {
    std::size_t seen = peak.load();
    while (bytes > seen && !peak.compare_exchange_weak(seen, bytes)) {
    }
}

void HttpCore::trimMemory() {
    // After many bodies, answers or connections were let go, the freed memory is given back
    // to the system (by a worker: it may take a few milliseconds).
    const Clock::time_point now = Clock::now();
    if (now - trimmed_ < std::chrono::seconds(1))
        return;
    const bool worth = peak.load() > 8 * 1024 * 1024 || closedSinceTrim.load() > 256;
    if (!worth || answers.load() + book.bodies() > 1024 * 1024 || trimming_.exchange(true))
        return;
    trimmed_ = now;
    peak = 0;
    closedSinceTrim = 0;
    asio::post(*workers, [this] {
        malloc_trim(0);
        trimming_ = false;
    });
}

void HttpCore::queueForRound(Loop& loop, Loop::Waiting waiting) {
    loop.round.push_back(std::move(waiting));
    if (loop.roundPosted)
        return;
    loop.roundPosted = true;
    // Posted behind whatever the thread has already read: the round begins once all of it was
    // taken in.
    asio::post(loop.ioc, [this, l = &loop] { runRound(*l); });
}

void HttpCore::runRound(Loop& loop) {
    loop.roundPosted = false;
    const std::uint64_t round = ++loop.roundNumber;
    loop.answering.clear();
    loop.answering.swap(loop.round);
    for (Loop::Waiting& w : loop.answering) {
        if (w.connection->closed())
            continue;
        std::shared_ptr<const Prepared> answer;
        try {
            answer = handlers.answerAtOnce(w.request, round);
        } catch (...) {
            answer.reset();
        }
        if (answer)
            w.connection->answerNow(answer, w.framing);
        else
            w.connection->dispatch(std::move(w.request), w.framing);
    }
    loop.answering.clear();
}

std::shared_ptr<const Prepared> HttpCore::answer(Request& request) {
    try {
        if (auto p = handlers.answer(request))
            return p;
    } catch (const std::exception& e) {
        Response r;
        r.status = 500;
        r.setBody(statusPage(500, QString::fromUtf8(e.what()), QString()).toStdString(),
                  "text/html; charset=UTF-8");
        return prepare(r);
    }
    Response r;
    r.status = 500;
    r.setBody(statusPage(500, QString(), QString()).toStdString(), "text/html; charset=UTF-8");
    return prepare(r);
}

Outgoing HttpCore::serialize(const Prepared& answer, const Framing& framing) const {
    Outgoing out;
    // A never-ending answer ends only with the connection.
    const bool endless = answer.stream != nullptr;
    out.keep = framing.keepAlive && !endless;
    for (const auto& [name, value] : answer.headers)
        if (sameName(name, "Connection") && sameName(trimmed(value), "close"))
            out.keep = false;

    std::shared_ptr<const std::string> body = answer.body;
    const std::string_view contentEncoding = answer.header("Content-Encoding");
    bool gzipped = false;
    if (framing.gzip && !endless && body && !body->empty() && answer.status >= 200 &&
        answer.status != 204 && answer.status != 206 && answer.status != 304 &&
        contentEncoding.empty() && compression::compressible(answer.header("Content-Type"))) {
        body = std::make_shared<const std::string>(compression::gzip(*body));
        gzipped = true;
    }
    const std::size_t length = body ? body->size() : 0;

    // The server's own headers, in the same order as the answer's (by name).
    std::array<std::pair<std::string_view, std::string>, 5> extra;
    std::size_t extras = 0;
    if (!out.keep)
        extra[extras++] = {"Connection", "close"};
    else if (framing.version == 10)
        extra[extras++] = {"Connection", "keep-alive"};
    if (gzipped)
        extra[extras++] = {"Content-Encoding", "gzip"};
    if (!endless)
        extra[extras++] = {"Content-Length", std::to_string(length)};
    if (out.keep)
        extra[extras++] = {"Keep-Alive", keepAlive_};
    if (gzipped && answer.header("Vary").empty())
        extra[extras++] = {"Vary", "Accept-Encoding"};

    std::string& h = out.head;
    h.reserve(160 + 48 * answer.headers.size());
    h += "HTTP/1.1 ";
    h += std::to_string(answer.status);
    h += ' ';
    h += reasonPhrase(int(answer.status));
    h += "\r\n";
    const auto line = [&h](std::string_view name, std::string_view value) {
        h += name;
        h += ": ";
        h += value;
        h += "\r\n";
    };
    std::size_t e = 0;
    for (const auto& [name, value] : answer.headers) {
        if (sameName(name, "Content-Length") || sameName(name, "Connection") ||
            sameName(name, "Keep-Alive") || sameName(name, "Transfer-Encoding"))
            continue;
        // A Content-Encoding that names no coding makes a browser refuse the answer.
        if (sameName(name, "Content-Encoding") && framing.browser && !namesCoding(value))
            continue;
        while (e < extras && !nameBefore(name, extra[e].first))
            line(extra[e].first, extra[e].second), ++e;
        line(name, value);
    }
    for (; e < extras; ++e)
        line(extra[e].first, extra[e].second);
    h += "\r\n";

    out.body = std::move(body);
    out.bodyLength = framing.head ? 0 : length;
    if (endless && !framing.head)
        out.stream = answer.stream;
    return out;
}

Outgoing HttpCore::writeOut(const std::shared_ptr<const Prepared>& answer,
                            const Framing& framing) const {
    try {
        return serialize(*answer, framing);
    } catch (const std::exception&) {
        return refusal(500, QStringLiteral("სერვისმა პასუხი ვერ შეადგინა."), false);
    }
}

Outgoing HttpCore::refusal(int status, const QString& message, bool retryLater) const {
    Response r;
    r.status = unsigned(status);
    r.setBody(
        statusPage(status, message.isEmpty() ? refusalMessage(status, limits) : message, QString())
            .toStdString(),
        "text/html; charset=UTF-8");
    if (retryLater && status == 503)
        r.set("Retry-After", "1");
    Framing framing;
    framing.keepAlive = false;
    return serialize(*prepare(r), framing);
}

HttpServer::HttpServer(const Limits& limits, AllowList allow, Handlers handlers)
    : core_(std::make_unique<HttpCore>(limits, std::move(allow), std::move(handlers))) {}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::start(const std::string& address, int port) {
    if (running_)
        throw Error(QStringLiteral("The server is running already."));
    const int bound = core_->start(address, port);
    running_ = true;
    return bound;
}

void HttpServer::stop() {
    if (!running_)
        return;
    running_ = false;
    core_->stop();
}

void HttpServer::whenResponsive(std::function<void()> done) {
    if (running_)
        core_->relay(0, std::move(done));
}

int HttpServer::connections() const {
    return core_->open.load();
}

int HttpServer::connectionCap() const {
    return core_->cap;
}

long raiseOpenFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 0;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur == RLIM_INFINITY ? -1 : long(r.rlim_cur);
}

} // namespace velmora::service
