#pragma once

#include "message.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::service {

// The messages of the service's event stream (GET "/events"): "data: STAMP" whenever the
// database's change stamp (db::changeStamp, the one the answer cache follows) has moved, and a
// comment line now and then, so that a connection that broke is noticed. One thread of its
// own looks at the stamp, and only while someone listens; a new listener gets the stamp at
// the next look, so nothing that changed while it connected is missed.
//
// A paired phone's stream ends (the listener is given a null message) at the first look after
// the phone was revoked.
class ChangeFeed : public MessageSource, public std::enable_shared_from_this<ChangeFeed> {
public:
    struct Timing {
        std::chrono::milliseconds look{250};        // between two looks at the stamp
        std::chrono::milliseconds heartbeat{15000}; // between two comment lines
    };
    explicit ChangeFeed(Timing timing);
    ~ChangeFeed() override;
    ChangeFeed(const ChangeFeed&) = delete;
    ChangeFeed& operator=(const ChangeFeed&) = delete;

    std::shared_ptr<void> subscribe(Listener listener) override;
    // The same messages for the stream of the paired device `id`, which ends when the device
    // is no longer paired.
    std::shared_ptr<MessageSource> forDevice(int id);
    // subscribe() for the stream of device `id` (0: none).
    std::shared_ptr<void> subscribe(Listener listener, int device);

    // What a stream begins with, before its first message.
    static const char* const opening;

private:
    struct Entry {
        Listener listener;
        std::optional<quint64> told; // the last stamp this listener was given
        int device = 0;              // the paired device whose stream this is; 0: none
    };
    void run();
    void unsubscribe(std::uint64_t id);

    const Timing timing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Entry> listeners_;
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    std::thread thread_; // started by the first listener
};

} // namespace velmora::service
