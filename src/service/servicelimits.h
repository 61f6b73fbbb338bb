#pragma once

#include <chrono>
#include <cstddef>

namespace velmora::service {

// Everything a client may cost the service, in one place (docs/service.md lists them). A
// request over a limit is refused with a short page and the connection closed.
struct Limits {
    // Reading a request.
    std::size_t maxHead = 16 * 1024;   // request line and headers: 431 (414 for the line)
    std::size_t maxLine = 8 * 1024;    // the request target (414) or one header (431)
    int maxHeaders = 100;              // 431
    std::size_t maxBody = 1024 * 1024; // after de-chunking, whatever its type: 413
    // What one read from a socket takes at most (beyond what the head may hold).
    std::size_t readChunk = 64 * 1024;
    // An idle connection keeps a read buffer of at most this much.
    std::size_t idleBuffer = 8 * 1024;
    // A request must arrive in full within this time from its first byte (for a new
    // connection: from accepting it): 408.
    std::chrono::milliseconds requestDeadline{10000};
    // An idle keep-alive connection is closed after this long.
    std::chrono::milliseconds keepAliveTimeout{5000};
    // Requests answered on one kept-alive connection (the Keep-Alive header's "max").
    int requestsPerConnection = 1000;

    // Connections.
    int connectionsPerAddress = 64; // the next one from that address: 503
    // All connections together; 0: sized from the open-file limit (RLIMIT_NOFILE, raised to its
    // hard limit at start) less what the database and files need. At the cap, the connection
    // never vouched for (Request::vouched) that has waited longest for a request is closed to
    // make room; when there is none, 503.
    int maxConnections = 0;

    // Memory. Bodies being received, and received but not yet answered, are counted as they
    // arrive: one address may hold `bodiesPerAddress`; all together `bodies`, except that an
    // address holding less than `bodyAllowance` is always let in (so a device is never refused
    // because others fill the budget). Over either: 503.
    std::size_t bodies = 64 * 1024 * 1024;
    std::size_t bodiesPerAddress = 8 * 1024 * 1024;
    std::size_t bodyAllowance = 1024 * 1024;
    // The first bytes of every body are not counted against the body budgets: a device's body
    // is never refused because others fill them. Fixed: the body reader reserves it before it
    // knows of any limits.
    static constexpr std::size_t uncountedBody = 4 * 1024;
    // A connection has at most one answer queued: the next request it sent is read only once
    // the answer before it was written. An answer the client does not read for
    // `writeTimeout` ends the connection; while the answers queued by all connections pass
    // `answers`, those whose client has read nothing for a second are ended too.
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t answers = 64 * 1024 * 1024;
    // A connection whose write made no progress this long is ended first when the answers
    // queued by all connections pass their budget.
    std::chrono::milliseconds stalled{1000};
    // After the service closed a connection (a refusal), what the client still sends is read
    // and dropped for this long (at most 2 bodies and a head), so that it reads the answer
    // rather than a reset connection.
    std::chrono::milliseconds linger{2000};
    // How often each I/O thread looks for what has waited too long (the clocks above).
    std::chrono::milliseconds sweepEvery{100};
    // Out of open files or memory, accepting waits this long after making room.
    std::chrono::milliseconds acceptPause{50};

    // Memory given back to the system (malloc_trim) at most once per `trimEvery`, after the
    // bodies and answers held peaked over `trimAfterPeak` or `trimAfterClosed` connections
    // were closed, and only while under `trimWhileHeld` are held.
    std::chrono::milliseconds trimEvery{1000};
    std::size_t trimAfterPeak = 8 * 1024 * 1024;
    int trimAfterClosed = 256;
    std::size_t trimWhileHeld = 1024 * 1024;

    // Work.
    int ioThreads = 8; // threads reading and writing connections: one per core, at most this
    int workers = 64;  // threads answering requests that need the database
    // The workers and the SQLite writer take the addresses in turn, each address's requests in
    // the order they came, at most this many of one address at once (the others wait).
    int inWorkPerAddress = 4;
    // Overload: a request that waited longer than `queueWait` for a worker, or one from an
    // address with a request waiting already while `waiting` requests of all wait, gets 503
    // with Retry-After (an address with none waiting is always let in).
    std::chrono::milliseconds queueWait{10000};
    std::size_t waiting = 1024;

    // Idempotency-Keys kept (24 hours each): of one client, and of all. The expired ones go
    // first; a new key over either gets 503 with Retry-After.
    int keysPerClient = 2000;
    int keys = 50000;
};

} // namespace velmora::service
