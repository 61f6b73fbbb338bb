/*
 * Runs queued jobs one at a time on a single thread, which sleeps until a job arrives or the
 * destructor stops it.
 */
#include "sqlitewriter.h"

#include <pthread.h>

namespace velmora::service {

SqliteWriter::SqliteWriter() {
    thread_ = std::thread([this] { loop(); });
}

SqliteWriter::~SqliteWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

void SqliteWriter::enqueue(const std::string& client, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push(client, std::move(job));
    }
    ready_.notify_one();
}

void SqliteWriter::loop() {
    pthread_setname_np(pthread_self(), "velmora-writer");
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || jobs_.waiting() > 0; });
        auto next = jobs_.take();
        // Stopping alone does not end the loop: jobs that take() still yields run first.
        if (!next)
            break;
        // The job runs unlocked, so workers can enqueue meanwhile.
        lock.unlock();
        next->second();
        lock.lock();
        jobs_.done(next->first);
    }
    lock.unlock();
    // Called here because the connection belongs to this thread.
    db::closeThreadDb();
}

} // namespace velmora::service
