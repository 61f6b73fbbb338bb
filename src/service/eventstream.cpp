// A never-ending answer's messages on their way to one connection, one written at a time.
#include "eventstream.h"

#include <utility>

namespace velmora::service {

std::shared_ptr<const std::string> EventStream::offer(std::shared_ptr<const std::string> m) {
    if (!writing_) {
        writing_ = true;
        return m;
    }
    if (!pending_ || m->front() != ':')
        pending_ = std::move(m);
    return nullptr;
}

std::shared_ptr<const std::string> EventStream::written() {
    writing_ = false;
    if (!pending_)
        return nullptr;
    writing_ = true;
    return std::exchange(pending_, nullptr);
}

void EventStream::end() {
    subscription_.reset();
    pending_.reset();
}

} // namespace velmora::service
