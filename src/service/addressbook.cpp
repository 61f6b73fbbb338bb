// The connections and unanswered bodies of each client address.
#include "addressbook.h"

#include <algorithm>

namespace velmora::service {

bool AddressBook::enter(const std::string& peer, int limit) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[peer];
    if (e.connections >= limit) {
        // The lookup above creates a missing entry, so a refusal at limit 0 would otherwise leave
        // an empty one behind.
        if (e.connections == 0 && e.body == 0)
            entries_.erase(peer);
        return false;
    }
    ++e.connections;
    return true;
}

void AddressBook::leave(const std::string& peer) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(peer);
    // An address with bodies still charged keeps its entry after its last connection;
    // releaseBody() then removes it.
    if (it != entries_.end() && --it->second.connections <= 0 && it->second.body == 0)
        entries_.erase(it);
}

bool AddressBook::chargeBody(const std::string& peer, std::size_t bytes, const Limits& limits) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[peer];
    // The total budget binds only addresses above the allowance: with an allowance of 10, an
    // address going from 4 to 9 is accepted even when the total is used up.
    if (e.body + bytes > limits.bodiesPerAddress ||
        (e.body + bytes > limits.bodyAllowance && bodies_ + bytes > limits.bodies))
        return false;
    e.body += bytes;
    bodies_ += bytes;
    return true;
}

void AddressBook::releaseBody(const std::string& peer, std::size_t bytes) {
    if (bytes == 0)
        return;
    std::lock_guard lock(mutex_);
    bodies_ -= bytes;
    const auto it = entries_.find(peer);
    if (it == entries_.end())
        return;
    // The subtraction is capped at what is held, since an unsigned count would wrap below zero.
    it->second.body -= std::min(bytes, it->second.body);
    if (it->second.connections <= 0 && it->second.body == 0)
        entries_.erase(it);
}

std::size_t AddressBook::bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

} // namespace velmora::service
