// The worker threads, and the order in which they take the requests of the addresses.
#include "workers.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <pthread.h>

namespace velmora::service {

namespace asio = boost::asio;

namespace {

// Workers carry a name, for the profilers and debuggers.
void nameWorker() {
    thread_local bool named = false;
    if (!named) {
        pthread_setname_np(pthread_self(), "velmora-worker");
        named = true;
    }
}

} // namespace

Workers::Workers(const Limits& limits)
    : limits_(limits), pool_(std::size_t(std::max(1, limits.workers))),
      turns_(limits.inWorkPerAddress) {}

Workers::~Workers() {
    join();
}

bool Workers::submit(const std::string& address, std::function<void(bool late)> job) {
    std::lock_guard lock(mutex_);
    if (turns_.waiting() >= limits_.waiting && turns_.waiting(address) > 0)
        return false;
    turns_.push(address, {std::move(job), Clock::now()});
    // A thread that finishes a request takes the next in turn itself; another one is asked
    // for only while some are not taking turns.
    if (working_ < std::max(1, limits_.workers)) {
        ++working_;
        asio::post(pool_, [this] { work(); });
    }
    return true;
}

void Workers::post(std::function<void()> job) {
    asio::post(pool_, [job = std::move(job)] {
        nameWorker();
        job();
    });
}

void Workers::join() {
    pool_.join();
}

void Workers::work() {
    nameWorker();
    std::unique_lock lock(mutex_);
    while (auto next = turns_.take()) {
        lock.unlock();
        {
            Waiting w = std::move(next->second);
            w.job(Clock::now() - w.since > limits_.queueWait);
        } // what the job holds (its connection, the request) goes before the next is taken
        lock.lock();
        turns_.done(next->first);
    }
    --working_;
}

} // namespace velmora::service
