#include "changefeed.h"

#include "db/changes.h"
#include "db/error.h"
#include "devices.h"

#include <set>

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

namespace {

// The paired devices of the feed's look, for the streams of paired phones; nothing when they
// cannot be read now (the next look tries again).
std::optional<std::set<int>> pairedDevices() {
    try {
        return devices::pairedIds(db::threadDb());
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A device's view of the feed.
class DeviceSource : public MessageSource {
public:
    DeviceSource(std::shared_ptr<ChangeFeed> feed, int device)
        : feed_(std::move(feed)), device_(device) {}
    std::shared_ptr<void> subscribe(Listener listener) override {
        return feed_->subscribe(std::move(listener), device_);
    }

private:
    std::shared_ptr<ChangeFeed> feed_;
    int device_;
};

} // namespace

std::shared_ptr<MessageSource> ChangeFeed::forDevice(int id) {
    return std::make_shared<DeviceSource>(shared_from_this(), id);
}

std::shared_ptr<void> ChangeFeed::subscribe(Listener listener) {
    return subscribe(std::move(listener), 0);
}

std::shared_ptr<void> ChangeFeed::subscribe(Listener listener, int device) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++next_;
        listeners_.emplace(id, Entry{std::move(listener), std::nullopt, device});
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
        bool devices = false;
        for (const auto& [id, entry] : listeners_)
            devices = devices || entry.device != 0;
        lock.unlock();
        // Read without the lock: a slow database holds up no connection that subscribes.
        std::optional<quint64> stamp;
        std::optional<std::set<int>> paired;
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
        if (devices)
            paired = pairedDevices();
        lock.lock();
        for (auto it = listeners_.begin(); it != listeners_.end();) {
            if (paired && it->second.device != 0 && !paired->count(it->second.device)) {
                it->second.listener(nullptr); // revoked: the stream ends
                it = listeners_.erase(it);
            } else {
                ++it;
            }
        }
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
