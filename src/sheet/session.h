#pragma once

// One office process, the connection to it and the thread that makes every UNO call to it.
// Private to the layer.

#include "sheet.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QLockFile>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <type_traits>

namespace velmora::sheet {

namespace css = ::com::sun::star;

// Georgian messages of the layer's errors.
namespace message {
extern const QString cannotStart;
extern const QString died;
extern const QString timedOut;
extern const QString failed;
extern const QString templateNotOpened;
extern const QString printFailed;
extern const QString workbookLost;
extern const QString workbookClosed;
} // namespace message

QString toQString(const ::rtl::OUString& s);
::rtl::OUString toOUString(const QString& s);
::rtl::OUString fileUrl(const QString& path);

// Named arguments for the office's calls.
css::uno::Sequence<css::beans::PropertyValue>
properties(std::initializer_list<std::pair<const char*, css::uno::Any>> values);

// A piece of work for the office thread. The caller owns nothing it refers to: results live
// in the job, so a caller that stopped waiting leaves nothing dangling.
struct Job {
    std::function<void()> work;
    QString failure; // message when the work fails while the office is alive
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

struct SessionSettings {
    QString profile; // the profile folder (a file URL is made of it)
    bool headless = true;
    std::chrono::milliseconds startTimeout{60000};
};

class Session {
public:
    // Starts the office thread, whose first job starts the office and connects to it.
    static std::shared_ptr<Session> start(const SessionSettings& settings,
                                          std::shared_ptr<QLockFile> profileLock);
    ~Session();

    // Queues a job; runs after every job queued before it.
    void post(const std::shared_ptr<Job>& job);

    // Connected and not given up.
    bool ready() const { return ready_; }
    // Given up: the process is gone or killed, or did not start.
    bool broken() const { return broken_; }
    // Kills the process (if any) and gives the session up; its jobs fail from now on.
    void kill(const char* why);
    // Whether the process is still there (reaps it when it has ended).
    bool processAlive();
    pid_t pid() const { return pid_; }
    // Closes every document unsaved and asks the office to end, so that it keeps its profile
    // settings (a killed office starts slower next time); kills it when that takes longer
    // than `limit`.
    void terminate(std::chrono::milliseconds limit);
    // Waits until the office thread has ended (after kill()), at most `limit`.
    bool waitForThread(std::chrono::milliseconds limit);
    bool headless() const { return settings_.headless; }

    // Office thread only.
    const css::uno::Reference<css::uno::XComponentContext>& context() const { return context_; }
    const css::uno::Reference<css::frame::XDesktop2>& desktop() const { return desktop_; }

private:
    Session(const SessionSettings& settings, std::shared_ptr<QLockFile> profileLock);
    static void loop(std::shared_ptr<Session> self);
    void connect();
    void spawn();
    void runJob(Job& job);
    // Office thread: whether the connection still answers (after a call failed).
    bool connectionAlive();

    SessionSettings settings_;
    std::shared_ptr<QLockFile> profileLock_;
    QString pipeName_;

    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;

    std::mutex processMutex_;
    std::atomic<pid_t> pid_{0};
    bool reaped_ = false;
    int exitStatus_ = 0;
    std::atomic<bool> ready_{false};
    std::atomic<bool> broken_{false};

    std::mutex endMutex_;
    std::condition_variable ended_;
    bool threadEnded_ = false;

    css::uno::Reference<css::uno::XComponentContext> context_;
    css::uno::Reference<css::frame::XDesktop2> desktop_;
};

// Stops the office when the program exits, before the UNO libraries clean up. Called once
// they are loaded (the first connection), so that it runs ahead of their own exit handlers.
void stopOfficeAtExit();

// Queues the job on the session's office thread and waits for it within the call time limit
// (plus the start time limit while the office is starting), through the configured pause.
// Throws Error when the job failed or the limit passed; then the office is stopped.
void waitFor(const std::shared_ptr<Session>& session, const std::shared_ptr<Job>& job);

// Runs `work` on the office thread and returns its result; see waitFor.
template <class F>
auto call(const std::shared_ptr<Session>& session, const QString& failure, F work)
    -> decltype(work()) {
    using R = decltype(work());
    auto job = std::make_shared<Job>();
    job->failure = failure;
    if constexpr (std::is_void_v<R>) {
        job->work = std::move(work);
        waitFor(session, job);
    } else {
        auto result = std::make_shared<std::optional<R>>();
        job->work = [result, work = std::move(work)]() mutable { result->emplace(work()); };
        waitFor(session, job);
        return std::move(**result);
    }
}

} // namespace velmora::sheet
