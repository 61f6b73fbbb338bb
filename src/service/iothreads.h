// The I/O threads: each one's io_context and connections, its sweep of what waited too long, and
// its rounds of answers from memory.
#pragma once

#include "message.h"
#include "outgoing.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::service {

class Connection;
class HttpCore;

using Clock = std::chrono::steady_clock;

// The hooks of the two lists a connection is in: every connection of its thread, and those
// waiting for (or reading) a request, oldest first.
struct AllTag;
struct ReadingTag;
using AllHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<AllTag>,
                                     boost::intrusive::link_mode<boost::intrusive::safe_link>>;
using ReadingHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<ReadingTag>,
                                     boost::intrusive::link_mode<boost::intrusive::safe_link>>;
using AllList = boost::intrusive::list<Connection, boost::intrusive::base_hook<AllHook>,
                                       boost::intrusive::constant_time_size<false>>;
using ReadingList = boost::intrusive::list<Connection, boost::intrusive::base_hook<ReadingHook>,
                                           boost::intrusive::constant_time_size<false>>;

// One thread's share of the connections: its io_context, the connections it reads and writes,
// the requests it answers itself in its next round.
struct IoThread {
    explicit IoThread(int index) : index(index), sweep(ioc) {}

    int index;
    // Shared with the accepting thread, which closes the oldest of them at the cap.
    std::mutex readingMutex;
    ReadingList reading;
    AllList all; // this thread only
    // Declared after the lists: handlers left in it at its end may still hold connections.
    boost::asio::io_context ioc{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::thread thread;
    boost::asio::steady_timer sweep;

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

// The server's I/O threads: one per core, at most `Limits::ioThreads`. Each sweeps its
// connections every `Limits::sweepEvery` (the first also gives freed memory back now and then).
class IoThreads {
public:
    explicit IoThreads(HttpCore& core);
    ~IoThreads();

    // Makes the threads' io_contexts (nothing runs yet).
    void create();
    // Arms the sweeps and starts the threads.
    void run();
    // Every thread closes its connections (the first runs `first` before) and stops sweeping;
    // returns once all have.
    void closeAll(const std::function<void()>& first);
    // Ends the threads once nothing is left to run.
    void join();

    std::size_t size() const { return threads_.size(); }
    IoThread& operator[](std::size_t i) { return *threads_[i]; }

    // Runs `done` after threads `from`.. have each run in turn.
    void relay(std::size_t from, std::function<void()> done);
    // Queues a request that may be answered from memory for the thread's next round.
    void queueForRound(IoThread& thread, IoThread::Waiting waiting);

private:
    void armSweep(IoThread& thread);
    void sweep(IoThread& thread);
    void runRound(IoThread& thread);
    void closeConnections(IoThread& thread);
    void trimMemory();

    HttpCore& core_;
    std::vector<std::unique_ptr<IoThread>> threads_;
    Clock::time_point trimmed_;
    std::atomic<bool> trimming_{false};
};

} // namespace velmora::service
