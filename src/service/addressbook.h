// The connections and unanswered bodies of each client address.
#pragma once

#include "servicelimits.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora::service {

// Connections and unanswered bodies of each client address.
class AddressBook {
public:
    // Counts a connection of `peer`; false (counting nothing) when it has `limit` already.
    bool enter(const std::string& peer, int limit);
    void leave(const std::string& peer);
    // Counts `bytes` more of the bodies of `peer`; false when that is over its share or, for
    // an address holding more than the allowance, over the budget of all.
    bool chargeBody(const std::string& peer, std::size_t bytes, const Limits& limits);
    void releaseBody(const std::string& peer, std::size_t bytes);
    std::size_t bodies() const;

private:
    struct Entry {
        int connections = 0;
        std::size_t body = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bodies_ = 0;
};

} // namespace velmora::service
