// One client connection, a session of Beast's examples: read a request, hand it on, write its
// answer, again; then linger, or follow an event stream.
#include "connection.h"

#include "httpcore.h"
#include "wire.h"
#include "workers.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <array>
#include <mutex>
#include <utility>

namespace velmora::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

Connection::Connection(HttpCore& server, IoThread& thread, tcp::socket socket, std::string peer,
                       unsigned short localPort)
    : server_(server), thread_(thread), transport_(std::move(socket), server.tls.get()), peer_(std::move(peer)),
      localPort_(localPort), buffer_(server.limits.maxHead + server.limits.readChunk) {}

Connection::~Connection() {
    // Every path closes a connection before letting it go; should one not, what it was
    // counted for is given back all the same.
    if (state_ != State::Closed) {
        releaseBody(takeBodyCharge());
        server_.answers -= std::exchange(answerCharge_, 0);
        server_.book.leave(peer_);
        --server_.open;
    }
    if (AllHook::is_linked())
        thread_.all.erase(thread_.all.iterator_to(*this));
    std::lock_guard lock(thread_.readingMutex);
    if (ReadingHook::is_linked())
        thread_.reading.erase(thread_.reading.iterator_to(*this));
}

// Starts reading the first request (`accepted`: when the connection came).
void Connection::start(Clock::time_point accepted) {
    thread_.all.push_back(*this);
    if (thread_.stopping)
        return close();
    since_ = accepted;
    if (!transport_.tls())
        return beginRequest();
    // The handshake counts as the wait for the first request (closed after its deadline).
    state_ = State::Reading;
    enterReading();
    transport_.handshake([self = shared_from_this()](const error_code& ec) {
        if (self->state_ == State::Closed)
            return;
        if (ec)
            return self->close();
        self->beginRequest();
    });
}

// Refuses a connection that may not talk to the service, before reading anything.
void Connection::refuseAtOnce(int status) {
    thread_.all.push_back(*this);
    if (thread_.stopping)
        return close();
    since_ = Clock::now();
    state_ = State::Reading;
    if (!transport_.tls())
        return refuse(status);
    // Over TLS the page can be read only after the handshake.
    transport_.handshake([self = shared_from_this(), status](const error_code& ec) {
        if (self->state_ == State::Closed)
            return;
        if (ec)
            return self->close();
        self->refuse(status);
    });
}

// Refuses the request being read with a short page, and ends the connection.
void Connection::refuse(int status, const QString& message, bool retryLater) {
    if (state_ != State::Reading)
        return;
    parser_.reset();
    leaveReading();
    turnAway(server_.refusal(status, message, retryLater));
}

// Writes a refusal page instead of an answer; what the client sent or still sends is dropped.
void Connection::turnAway(Outgoing page) {
    releaseBody(takeBodyCharge());
    discarded_ = buffer_.size();
    buffer_.consume(buffer_.size());
    state_ = State::Refusing;
    write(std::move(page));
    if (!reading_ && !peerEnded_)
        read();
}

// Writes an answer (on this connection's thread).
void Connection::write(Outgoing out) {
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

// Sends a request on to a worker, in its address's turn (Workers).
void Connection::dispatch(Request request, const Framing& framing) {
    const std::size_t charged = takeBodyCharge();
    auto job = [self = shared_from_this(), request = std::move(request), framing,
                charged](bool late) mutable {
        HttpCore& server = self->server_;
        // Waited too long for its turn: the service is overloaded.
        Outgoing out = late ? server.refusal(503, overloaded, true)
                            : server.writeOut(server.answer(request), framing);
        const bool vouched = !late && request.vouched;
        request = Request(); // its body goes now
        server.book.releaseBody(self->peer_, charged);
        IoThread& thread = self->thread_;
        asio::post(thread.ioc, [self = std::move(self), out = std::move(out), vouched]() mutable {
            self->vouched_ = self->vouched_ || vouched;
            self->write(std::move(out));
        });
    };
    if (!server_.workers->submit(peer_, std::move(job))) {
        releaseBody(charged);
        turnAway(server_.refusal(503, overloaded, true));
    }
}

// A request answered at once from memory.
void Connection::answerNow(const std::shared_ptr<const Prepared>& answer, const Framing& framing) {
    // Only a known client's request is answered from memory (Handlers::mayAnswerAtOnce).
    vouched_ = true;
    releaseBody(takeBodyCharge());
    write(server_.writeOut(answer, framing));
}

// Closes the connection when the cap on connections needs room, unless it has since
// begun to be answered.
void Connection::evict() {
    if (state_ == State::Reading || state_ == State::Lingering || state_ == State::Streaming)
        close();
}

// Ends what has waited too long.
void Connection::sweep(Clock::time_point now, bool overAnswers) {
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
        if (now - since_ >= l.writeTimeout || (overAnswers && now - since_ >= l.stalled))
            close();
        break;
    case State::Lingering:
        if (now - since_ >= l.linger)
            close();
        break;
    case State::Streaming:
        if (stream_.writing() && now - since_ >= l.writeTimeout)
            close();
        break;
    default:
        break;
    }
}

void Connection::close() {
    if (state_ == State::Closed)
        return;
    const auto self = shared_from_this();
    state_ = State::Closed;
    leaveReading();
    transport_.close();
    releaseBody(takeBodyCharge());
    if (answerCharge_ > 0)
        server_.answers -= std::exchange(answerCharge_, 0);
    out_ = Outgoing();
    after_.reset();
    parser_.reset();
    stream_.end();
    server_.book.leave(peer_);
    --server_.open;
    ++server_.closedSinceTrim;
    if (AllHook::is_linked())
        thread_.all.erase(thread_.all.iterator_to(*this));
}

void Connection::beginRequest() {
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
    if (buffer_.size() == 0 && buffer_.capacity() > server_.limits.idleBuffer)
        buffer_.shrink_to_fit();
    if (buffer_.size() > 0) {
        begun_ = true;
        parse();
    } else {
        read();
    }
}

void Connection::read() {
    if (reading_)
        return;
    const std::size_t n = beast::read_size(buffer_, server_.limits.readChunk);
    if (n == 0) {
        refuse(431);
        return;
    }
    reading_ = true;
    transport_.readSome(buffer_.prepare(n),
                        [self = shared_from_this()](const error_code& ec, std::size_t got) {
                            self->received(ec, got);
                        });
}

void Connection::received(const error_code& ec, std::size_t got) {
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
void Connection::parse() {
    while (state_ == State::Reading) {
        if (parser_->is_done()) {
            requestRead();
            return;
        }
        // Only before the request line: once the parser has taken part of the head (it takes
        // whole header lines as they come), what is left may be the CR LF that ends the head.
        if (!parser_->got_some())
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
            if (const int status = checkHead(
                    *parser_, std::string_view(static_cast<const char*>(data.data()), used),
                    server_.limits)) {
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
            refuse(headLimitStatus(
                *parser_,
                std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size()),
                server_.limits));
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
void Connection::skipBlankLines() {
    const auto* p = static_cast<const char*>(buffer_.data().data());
    std::size_t n = 0;
    while (n < buffer_.size() && (p[n] == '\r' || p[n] == '\n'))
        ++n;
    if (n > 0 && n < buffer_.size() && p[n - 1] == '\r')
        --n; // a CR that may start the line end of the next line stays
    buffer_.consume(n);
}

// "Expect: 100-continue" of an HTTP/1.1 client whose body has not come yet.
void Connection::expectContinue() {
    const auto& m = parser_->get();
    if (m.version() != 11 || buffer_.size() > 0 ||
        !beast::iequals(trimmed(m[http::field::expect]), "100-continue"))
        return;
    static const std::string text = "HTTP/1.1 100 Continue\r\n\r\n";
    continuing_ = true;
    transport_.writeAll(
        asio::buffer(text),
        [self = shared_from_this()](const error_code& ec, std::size_t) { self->continued(ec); });
}

void Connection::continued(const error_code& ec) {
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
bool Connection::chargeBody() {
    if (!parser_->is_header_done())
        return true;
    const std::size_t held = parser_->get().body().capacity();
    if (held <= Limits::uncountedBody || held <= bodyCharge_)
        return true;
    if (!server_.book.chargeBody(peer_, held - bodyCharge_, server_.limits))
        return false;
    bodyCharge_ = held;
    server_.noteHeld(server_.book.bodies());
    return true;
}

void Connection::releaseBody(std::size_t bytes) {
    server_.book.releaseBody(peer_, bytes);
}

void Connection::requestRead() {
    Framing f;
    Request r = requestOf(parser_->release(), f);
    parser_.reset();
    f.keepAlive = f.keepAlive && answered_ + 1 < server_.limits.requestsPerConnection;
    r.peer = peer_;
    r.client = peer_;
    r.localPort = localPort_;

    leaveReading();
    state_ = State::Handling;
    fresh_ = false;
    if (server_.handlers.mayAnswerAtOnce && server_.handlers.mayAnswerAtOnce(r)) {
        server_.threads->queueForRound(thread_, {shared_from_this(), std::move(r), f});
        return;
    }
    dispatch(std::move(r), f);
}

void Connection::writeSome() {
    const std::size_t headLeft = written_ < out_.head.size() ? out_.head.size() - written_ : 0;
    const std::size_t bodyDone = written_ - (out_.head.size() - headLeft);
    const std::size_t bodyLeft = out_.bodyLength - bodyDone;
    auto done = [self = shared_from_this()](const error_code& ec, std::size_t n) {
        self->wrote(ec, n);
    };
    const asio::const_buffer body =
        bodyLeft > 0 ? asio::buffer(out_.body->data() + bodyDone, bodyLeft) : asio::const_buffer();
    if (headLeft == 0) {
        transport_.writeSome(body, std::move(done));
        return;
    }
    const asio::const_buffer head = asio::buffer(out_.head.data() + written_, headLeft);
    if (bodyLeft == 0)
        transport_.writeSome(head, std::move(done));
    else
        transport_.writeSome(std::array<asio::const_buffer, 2>{head, body}, std::move(done));
}

void Connection::wrote(const error_code& ec, std::size_t n) {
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
        if (auto next = stream_.written())
            writeMessage(std::move(next));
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
// come (EventStream). The connection may be closed at the cap like one waiting for a request
// (the client connects again).
void Connection::stream(MessageSource& source) {
    state_ = State::Streaming;
    since_ = Clock::now();
    enterReading();
    std::weak_ptr<Connection> weak = weak_from_this();
    asio::io_context& ioc = thread_.ioc;
    stream_.follow(source.subscribe([weak, &ioc](std::shared_ptr<const std::string> m) {
        asio::post(ioc, [weak, m = std::move(m)]() mutable {
            if (const auto c = weak.lock())
                c->message(std::move(m));
        });
    }));
    discarded_ = 0;
    buffer_.consume(buffer_.size());
    if (!reading_)
        read();
}

void Connection::message(std::shared_ptr<const std::string> m) {
    if (state_ != State::Streaming)
        return;
    if (!m) { // the source ended the stream
        close();
        return;
    }
    if (m->empty())
        return;
    if (auto now = stream_.offer(std::move(m)))
        writeMessage(std::move(now));
}

void Connection::writeMessage(std::shared_ptr<const std::string> m) {
    since_ = Clock::now();
    out_ = Outgoing();
    out_.bodyLength = m->size();
    out_.body = std::move(m);
    written_ = 0;
    writeSome();
}

// After the last answer: the sending side is closed, and what the client still sends is
// read and dropped until it closes too, so that it reads the answer rather than a reset.
void Connection::linger() {
    if (peerEnded_) {
        close();
        return;
    }
    state_ = State::Lingering;
    since_ = Clock::now();
    transport_.shutdownSend();
    enterReading();
    buffer_.consume(buffer_.size());
    if (!reading_)
        read();
}

// The reading list is where the cap on connections finds one to close: a connection once
// vouched for is never in it.
void Connection::enterReading() {
    if (vouched_) {
        leaveReading();
        return;
    }
    std::lock_guard lock(thread_.readingMutex);
    if (ReadingHook::is_linked())
        thread_.reading.erase(thread_.reading.iterator_to(*this));
    thread_.reading.push_back(*this);
    readingSince_ = Clock::now();
}

void Connection::leaveReading() {
    std::lock_guard lock(thread_.readingMutex);
    if (ReadingHook::is_linked())
        thread_.reading.erase(thread_.reading.iterator_to(*this));
}

} // namespace velmora::service
