#include "answercache.h"

namespace velmora::service {

namespace {
// A room's menu, tables and waiters fit many times over; keys come from the requests (a
// waiter's name, a table number), so their number is bounded here.
constexpr std::size_t maxAnswers = 512;
constexpr std::size_t maxBody = 4 * 1024 * 1024;
} // namespace

bool AnswerCache::answer(const std::string& key, quint64 stamp,
                         httplib::Response& response) const {
    std::shared_ptr<const Answer> found;
    {
        std::lock_guard lock(mutex_);
        const auto it = answers_.find(key);
        if (it == answers_.end() || it->second->stamp != stamp)
            return false;
        found = it->second;
    }
    response.status = found->status;
    response.headers = found->headers;
    response.body = found->body;
    return true;
}

bool AnswerCache::has(const std::string& key, quint64 stamp, std::size_t size) const {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(key);
    return it != answers_.end() && it->second->stamp == stamp && it->second->body.size() <= size;
}

void AnswerCache::keep(const std::string& key, quint64 stamp, const httplib::Response& response) {
    if (response.body.size() > maxBody)
        return;
    auto kept = std::make_shared<Answer>();
    kept->stamp = stamp;
    kept->status = response.status;
    kept->headers = response.headers;
    kept->body = response.body;
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(key);
    if (it != answers_.end()) {
        // A slower request made at an older stamp does not replace a newer answer.
        if (it->second->stamp <= stamp)
            it->second = std::move(kept);
        return;
    }
    if (answers_.size() >= maxAnswers)
        answers_.clear();
    answers_.emplace(key, std::move(kept));
}

} // namespace velmora::service
