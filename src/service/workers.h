// The worker threads, and the order in which they take the requests of the addresses.
#pragma once

#include "servicelimits.h"
#include "turns.h"

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace velmora::service {

// The threads that answer requests needing the database, `Limits::workers` of them. Each
// address's requests are taken in the order they came, at most `Limits::inWorkPerAddress` of
// one address at once, and the addresses in turn: an address that sends many requests waits
// for its own, never holding up another address by more than a turn.
class Workers {
public:
    explicit Workers(const Limits& limits);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `job(late)` on a worker in the address's turn; `late` when it waited longer than
    // `Limits::queueWait` (the service is overloaded: the job refuses rather than answers).
    // False, running nothing, when over `Limits::waiting` requests wait already and this
    // address has one of them.
    bool submit(const std::string& address, std::function<void(bool late)> job);
    // Runs `job` on a worker outside the turns (the memory trim).
    void post(std::function<void()> job);
    // Returns once every request handed in was answered and the threads have ended.
    void join();

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        std::function<void(bool late)> job;
        Clock::time_point since;
    };
    void work();

    const Limits& limits_;
    boost::asio::thread_pool pool_;
    std::mutex mutex_;
    Turns<Waiting> turns_;
    int working_ = 0; // threads taking turns now (at most one per thread)
};

} // namespace velmora::service
