#include "changefeed.h"

#include "db/changes.h"
#include "db/error.h"

#include <pthread.h>

namespace velmora::service {

const char* const ChangeFeed::opening = "retry: 2000\n\n";

ChangeFeed::ChangeFeed(Timing timing) : timing_(timing) {}

ChangeFeed::~ChangeFeed() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<void> ChangeFeed::subscribe(Listener listener) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++next_;
        listeners_.emplace(id, Entry{std::move(listener), std::nullopt});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return std::shared_ptr<void>(nullptr, [this, id](void*) { unsubscribe(id); });
}

void ChangeFeed::unsubscribe(std::uint64_t id) {
    // Taken while a round of messages is being handed out: once this returns, the listener
    // is never called again.
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void ChangeFeed::run() {
    pthread_setname_np(pthread_self(), "velmora-events");
    const auto ping = std::make_shared<const std::string>(": ping\n\n");
    auto lastBeat = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (listeners_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !listeners_.empty(); });
            continue;
        }
        lock.unlock();
        // Read without the lock: a slow database holds up no connection that subscribes.
        std::optional<quint64> stamp;
        try {
            stamp = db::changeStamp(db::threadDb());
        } catch (const Error&) {
            // Not now; the next look tries again.
        }
        const auto now = std::chrono::steady_clock::now();
        const bool beat = now - lastBeat >= timing_.heartbeat;
        if (beat)
            lastBeat = now;
        std::shared_ptr<const std::string> change;
        if (stamp)
            change =
                std::make_shared<const std::string>("data: " + std::to_string(*stamp) + "\n\n");
        lock.lock();
        for (auto& [id, entry] : listeners_) {
            if (change && entry.told != stamp) {
                entry.told = stamp;
                entry.listener(change);
            } else if (beat) {
                entry.listener(ping);
            }
        }
        wake_.wait_for(lock, timing_.look, [this] { return stopping_; });
    }
}

} // namespace velmora::service
