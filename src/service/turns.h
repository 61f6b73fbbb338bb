// Work of many clients taken in turn: each client's in the order it came, the clients one after
// the other.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmora::service {

// The work waiting for the workers (or the SQLite writer), by client. take() gives the next
// client in the ring its oldest piece of work; a client that has `share` pieces taken and not
// yet done() waits until one is done, and meanwhile the others go on. One client sending much
// therefore never holds up another by more than a turn. Not locked: the owner holds its lock
// around every call.
template <typename Job> class Turns {
    struct Queue {
        std::deque<Job> jobs;
        int taken = 0;
        bool inRing = false;
    };
    using Entry = std::pair<const std::string, Queue>;

public:
    // A client whose work was taken; give it back to done() when that work is over.
    using Client = Entry*;

    explicit Turns(int share) : share_(share < 1 ? 1 : share) {}

    void push(const std::string& client, Job job) {
        Entry& e = *queues_.try_emplace(client).first;
        e.second.jobs.push_back(std::move(job));
        ++waiting_;
        enqueue(e);
    }

    // The next client's oldest work, or none when every client with work waits for its share.
    std::optional<std::pair<Client, Job>> take() {
        if (ring_.empty())
            return std::nullopt;
        Entry& e = *ring_.front();
        ring_.pop_front();
        e.second.inRing = false;
        Job job = std::move(e.second.jobs.front());
        e.second.jobs.pop_front();
        --waiting_;
        ++e.second.taken;
        enqueue(e);
        return std::pair<Client, Job>(&e, std::move(job));
    }

    void done(Client client) {
        --client->second.taken;
        if (client->second.jobs.empty() && client->second.taken == 0)
            queues_.erase(queues_.find(client->first));
        else
            enqueue(*client);
    }

    // Work not yet taken: of all clients, and of one.
    std::size_t waiting() const { return waiting_; }
    std::size_t waiting(const std::string& client) const {
        const auto it = queues_.find(client);
        return it == queues_.end() ? 0 : it->second.jobs.size();
    }

private:
    // Into the ring, at its end, when it has work and room for more.
    void enqueue(Entry& e) {
        if (!e.second.inRing && !e.second.jobs.empty() && e.second.taken < share_) {
            e.second.inRing = true;
            ring_.push_back(&e);
        }
    }

    const int share_;
    std::unordered_map<std::string, Queue> queues_; // its entries stay where they are
    std::deque<Entry*> ring_;
    std::size_t waiting_ = 0;
};

} // namespace velmora::service
