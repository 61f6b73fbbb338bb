#pragma once

#include "db/database.h"
#include "turns.h"

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace velmora::service {

// The one thread that writes to a SQLite file for the service. A SQLite file takes one
// writer at a time: the requests' transactions run here instead of workers queueing for the
// file's write turn (handing the turn from thread to thread cost more than a line's insert).
// Each client's transactions run in the order they were handed in, the clients in turn
// (Turns): one client's flood of writes holds up another's by one transaction at most.
// Everything else of a request (reading its body, reading the answer back, writing the JSON)
// stays with the worker, which waits here only for its transactions. The thread keeps its own
// connection, closed when the writer ends.
class SqliteWriter {
public:
    SqliteWriter();
    ~SqliteWriter();
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Runs `work(db)` on the writer thread with its connection, in the turn of `client`, and
    // returns what it returns, or throws what it throws.
    template <typename Work> auto run(const std::string& client, Work&& work) {
        if (std::this_thread::get_id() == thread_.get_id())
            return work(db::threadDb());
        using Result = std::invoke_result_t<Work&, db::Db&>;
        std::packaged_task<Result()> task([&work] { return work(db::threadDb()); });
        std::future<Result> done = task.get_future();
        enqueue(client, [&task] { task(); });
        return done.get();
    }

    // Transactions handed in and not yet begun (for tests and diagnosis).
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return jobs_.waiting();
    }

private:
    void enqueue(const std::string& client, std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    Turns<std::function<void()>> jobs_{1};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmora::service
