// What the parts of the HTTP server share: its limits, hooks, counters, workers and threads.
#pragma once

#include "addressbook.h"
#include "allowlist.h"
#include "httpserver.h"
#include "outgoing.h"
#include "transport.h"
#include "servicelimits.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velmora::service {

class IoThreads;
class Listener;
class Workers;

// The server's shared part: the listener admits connections into it, the I/O threads run
// them, each connection counts what it holds here and hands its requests to the workers.
class HttpCore {
public:
    HttpCore(const Limits& limits, AllowList allow, Handlers handlers);
    ~HttpCore();

    int start(const std::string& address, int port);
    void stop();
    // Runs `done` after every I/O thread has run in turn.
    void relay(std::function<void()> done);

    const Limits limits;
    const AllowList allow;
    const Handlers handlers;
    const std::string keepAlive; // the Keep-Alive header's value
    AddressBook book;
    std::shared_ptr<TlsContext> tls; // set before start: every connection speaks TLS
    std::atomic<int> open{0};
    int cap = 0;
    std::atomic<std::size_t> answers{0}; // bytes of answers not yet taken by their clients
    std::atomic<std::size_t> peak{0};    // of answers and bodies, since memory was last trimmed
    std::atomic<int> closedSinceTrim{0};
    std::unique_ptr<Workers> workers;
    const std::unique_ptr<IoThreads> threads;
    const std::unique_ptr<Listener> listener;

    // The answer of a request, whatever happens in the service.
    std::shared_ptr<const Prepared> answer(Request& request);
    // serialize(), or the 500 page when that fails (memory, compression): never throws out
    // of a worker or a reading thread.
    Outgoing writeOut(const std::shared_ptr<const Prepared>& answer, const Framing& framing) const;
    Outgoing refusal(int status, const QString& message, bool retryLater) const;
    void noteHeld(std::size_t bytes);
};

} // namespace velmora::service
