// One client connection, a session of Beast's examples: read a request, hand it on, write its
// answer, again; then linger, or follow an event stream.
#pragma once

#include "eventstream.h"
#include "iothreads.h"
#include "outgoing.h"
#include "requestbody.h"
#include "transport.h"

#include <QString>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace velmora::service {

class HttpCore;

// One client connection. It belongs to its I/O thread: everything but eviction (posted to
// that thread) happens there.
class Connection : public std::enable_shared_from_this<Connection>,
                   public AllHook,
                   public ReadingHook {
public:
    enum class State { Reading, Handling, Writing, Refusing, Lingering, Streaming, Closed };

    Connection(HttpCore& server, IoThread& thread, boost::asio::ip::tcp::socket socket,
               std::string peer, unsigned short localPort);
    ~Connection();

    bool closed() const { return state_ == State::Closed; }
    // Since when it waits for (or reads) a request; guarded by the thread's readingMutex.
    Clock::time_point readingSince() const { return readingSince_; }

    // Starts reading the first request (`accepted`: when the connection came).
    void start(Clock::time_point accepted);
    // Refuses a connection that may not talk to the service, before reading anything.
    void refuseAtOnce(int status);
    // Refuses the request being read with a short page, and ends the connection.
    void refuse(int status, const QString& message = QString(), bool retryLater = false);
    // Writes an answer (on this connection's thread).
    void write(Outgoing out);
    // Sends a request on to a worker, in its address's turn (Workers).
    void dispatch(Request request, const Framing& framing);
    // A request answered at once from memory.
    void answerNow(const std::shared_ptr<const Prepared>& answer, const Framing& framing);
    // Closes the connection when the cap on connections needs room, unless it has since
    // begun to be answered. A connection vouched for (Request::vouched) is never asked to.
    void evict();
    // Ends what has waited too long.
    void sweep(Clock::time_point now, bool overAnswers);
    void close();

private:
    void beginRequest();
    void turnAway(Outgoing page);
    void read();
    void received(const boost::system::error_code& ec, std::size_t got);
    void parse();
    void skipBlankLines();
    void expectContinue();
    void continued(const boost::system::error_code& ec);
    bool chargeBody();
    std::size_t takeBodyCharge() { return std::exchange(bodyCharge_, 0); }
    void releaseBody(std::size_t bytes);
    void requestRead();
    void writeSome();
    void wrote(const boost::system::error_code& ec, std::size_t n);
    void stream(MessageSource& source);
    void message(std::shared_ptr<const std::string> m);
    void writeMessage(std::shared_ptr<const std::string> m);
    void linger();
    void enterReading();
    void leaveReading();

    HttpCore& server_;
    IoThread& thread_;
    Transport transport_;
    const std::string peer_;
    const unsigned short localPort_;
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    State state_ = State::Reading;
    bool fresh_ = true;  // no request read yet: its deadline runs from the accepting
    bool begun_ = false; // bytes of the current request have come
    bool headChecked_ = false;
    bool reading_ = false;
    bool peerEnded_ = false;
    bool vouched_ = false;           // the service answered a request of it as a known client's
    bool continuing_ = false;        // "100 Continue" being written
    std::optional<Outgoing> after_;  // the answer that waits for it
    Clock::time_point since_;        // of the state's clock: idle, request, write progress
    Clock::time_point readingSince_; // guarded by the thread's readingMutex
    std::size_t bodyCharge_ = 0;
    std::size_t answerCharge_ = 0;
    std::size_t discarded_ = 0;
    int answered_ = 0;
    Outgoing out_;
    std::size_t written_ = 0;
    EventStream stream_;
};

} // namespace velmora::service
