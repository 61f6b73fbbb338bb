// The I/O threads: each one's io_context and connections, its sweep of what waited too long, and
// its rounds of answers from memory.
#include "iothreads.h"

#include "connection.h"
#include "httpcore.h"
#include "process.h"
#include "workers.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <future>
#include <pthread.h>
#include <string>

namespace velmora::service {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

IoThreads::IoThreads(HttpCore& core) : core_(core) {}

IoThreads::~IoThreads() = default;

void IoThreads::create() {
    // At least one thread, even if the limit is 0 or the core count is unknown (reported as 0).
    // With 8 cores and a limit of 4 this gives 4; with 2 cores, 2.
    const int count = int(std::clamp(std::thread::hardware_concurrency(), 1u,
                                     unsigned(std::max(1, core_.limits.ioThreads))));
    for (int i = 0; i < count; ++i)
        threads_.push_back(std::make_unique<IoThread>(i));
}

void IoThreads::run() {
    trimmed_ = Clock::now();
    for (const auto& thread : threads_) {
        IoThread* l = thread.get();
        // Keeps ioc.run() from returning while the thread has nothing to do; join() takes it away.
        l->work.emplace(l->ioc.get_executor());
        armSweep(*l);
        l->thread = std::thread([l] {
            // Linux allows 15 characters in a thread name; the prefix takes 10 and leaves 5 for
            // the index.
            pthread_setname_np(pthread_self(), ("velmora-io" + std::to_string(l->index)).c_str());
            l->ioc.run();
        });
    }
}

// Must be called from outside the I/O threads while they run, since a thread waiting here could
// not run its own handler. The wait also keeps `first` valid for the handler that holds it by
// reference.
void IoThreads::closeAll(const std::function<void()>& first) {
    std::vector<std::future<void>> closed;
    for (const auto& thread : threads_) {
        auto done = std::make_shared<std::promise<void>>();
        closed.push_back(done->get_future());
        asio::post(thread->ioc, [this, l = thread.get(), &first, done] {
            if (l->index == 0)
                first();
            closeConnections(*l);
            done->set_value();
        });
    }
    for (auto& f : closed)
        f.wait();
}

// Comes after closeAll: until a thread is marked as stopping, its sweep keeps arming itself and
// run() would not return.
void IoThreads::join() {
    for (const auto& thread : threads_) {
        thread->work.reset();
        thread->thread.join();
    }
}

// With 3 threads and `from` 0 it hops through 0, 1 and 2, and `done` runs on thread 2. When `from`
// equals the thread count, `done` runs at once on the caller's thread; a larger value would never
// meet the end test.
void IoThreads::relay(std::size_t from, std::function<void()> done) {
    if (from == threads_.size()) {
        done();
        return;
    }
    asio::post(threads_[from]->ioc, [this, from, done = std::move(done)]() mutable {
        relay(from + 1, std::move(done));
    });
}

void IoThreads::closeConnections(IoThread& thread) {
    thread.stopping = true;
    thread.sweep.cancel();
    // The loop ends only because close() takes the connection off this list; the shared pointer
    // keeps it alive during the call.
    while (!thread.all.empty())
        thread.all.front().shared_from_this()->close();
    thread.round.clear();
}

void IoThreads::armSweep(IoThread& thread) {
    thread.sweep.expires_after(core_.limits.sweepEvery);
    thread.sweep.async_wait([this, l = &thread](const error_code& e) {
        if (!e)
            sweep(*l);
    });
}

void IoThreads::sweep(IoThread& thread) {
    // A sweep already due when the thread stopped is the last: nothing is armed again.
    if (thread.stopping)
        return;
    const Clock::time_point now = Clock::now();
    const bool overAnswers = core_.answers.load() > core_.limits.answers;
    for (auto it = thread.all.begin(); it != thread.all.end();) {
        Connection& c = *it;
        // Steps on before the connection is swept, because a connection closed by its sweep leaves
        // the list and would take the iterator with it.
        ++it;
        const auto keep = c.shared_from_this();
        c.sweep(now, overAnswers);
    }
    // Only the first thread trims, so trimmed_ needs no lock.
    if (thread.index == 0)
        trimMemory();
    armSweep(thread);
}

void IoThreads::trimMemory() {
    // After many bodies, answers or connections were let go, the freed memory is given back
    // to the system (by a worker: it may take a few milliseconds).
    const Limits& l = core_.limits;
    const Clock::time_point now = Clock::now();
    if (now - trimmed_ < l.trimEvery)
        return;
    const bool worth =
        core_.peak.load() > l.trimAfterPeak || core_.closedSinceTrim.load() > l.trimAfterClosed;
    // The exchange stands last so that the flag is taken only when a trim really follows. Taken
    // earlier, a return for another reason would leave it set and stop all later trims.
    if (!worth || core_.answers.load() + core_.book.bodies() > l.trimWhileHeld ||
        trimming_.exchange(true))
        return;
    trimmed_ = now;
    core_.peak = 0;
    core_.closedSinceTrim = 0;
    core_.workers->post([this] {
        giveBackFreedMemory();
        trimming_ = false;
    });
}

void IoThreads::queueForRound(IoThread& thread, IoThread::Waiting waiting) {
    thread.round.push_back(std::move(waiting));
    if (thread.roundPosted)
        return;
    thread.roundPosted = true;
    // Posted behind whatever the thread has already read: the round begins once all of it was
    // taken in.
    asio::post(thread.ioc, [this, l = &thread] { runRound(*l); });
}

void IoThreads::runRound(IoThread& thread) {
    // Lowered before the answers are made, so that a request queued during this round posts a new
    // one.
    thread.roundPosted = false;
    const std::uint64_t round = ++thread.roundNumber;
    thread.answering.clear();
    // The loop walks its own vector, which queueForRound never grows, and both vectors keep their
    // capacity for later rounds.
    thread.answering.swap(thread.round);
    for (IoThread::Waiting& w : thread.answering) {
        if (w.connection->closed())
            continue;
        std::shared_ptr<const Prepared> answer;
        try {
            answer = core_.handlers.answerAtOnce(w.request, round);
        } catch (...) {
            // A failure here counts as no answer at hand, and the request goes the ordinary way
            // through dispatch.
            answer.reset();
        }
        if (answer)
            w.connection->answerNow(answer, w.framing);
        else
            w.connection->dispatch(std::move(w.request), w.framing);
    }
    thread.answering.clear();
}

} // namespace velmora::service
