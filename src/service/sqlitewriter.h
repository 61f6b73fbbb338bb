#pragma once

#include "db/database.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velmora::service {

// The one thread that writes to a SQLite file for the service. A SQLite file takes one
// writer at a time: the requests' transactions run here, in the order they were handed in,
// instead of workers queueing for the file's write turn (handing the turn from thread to
// thread cost more than a line's insert). Everything else of a request (reading its body,
// reading the answer back, writing the JSON) stays with the worker, which waits here only for
// its transactions. The thread keeps its own connection, closed when the writer ends.
class SqliteWriter {
public:
    SqliteWriter();
    ~SqliteWriter();
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Runs `work(db)` on the writer thread with its connection and returns what it returns,
    // or throws what it throws.
    template <typename Work> auto run(Work&& work) {
        if (std::this_thread::get_id() == thread_.get_id())
            return work(db::threadDb());
        using Result = std::invoke_result_t<Work&, db::Db&>;
        std::packaged_task<Result()> task([&work] { return work(db::threadDb()); });
        std::future<Result> done = task.get_future();
        enqueue([&task] { task(); });
        return done.get();
    }

private:
    void enqueue(std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmora::service
