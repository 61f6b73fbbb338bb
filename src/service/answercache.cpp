#include "answercache.h"

namespace velmora::service {

namespace {
// A room's menu, tables and waiters fit many times over; keys come from the requests (a
// waiter's name, a table number), so their number is bounded here.
constexpr std::size_t maxAnswers = 512;
constexpr std::size_t maxBody = 4 * 1024 * 1024;
} // namespace

std::shared_ptr<const Prepared> AnswerCache::answer(const std::string& key, quint64 stamp) const {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(key);
    if (it == answers_.end() || it->second.stamp != stamp)
        return nullptr;
    return it->second.answer;
}

void AnswerCache::keep(const std::string& key, quint64 stamp,
                       std::shared_ptr<const Prepared> answer) {
    if (!answer || answer->bodySize() > maxBody)
        return;
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(key);
    if (it != answers_.end()) {
        // A slower request made at an older stamp does not replace a newer answer.
        if (it->second.stamp <= stamp)
            it->second = {stamp, std::move(answer)};
        return;
    }
    if (answers_.size() >= maxAnswers)
        answers_.clear();
    answers_.emplace(key, Kept{stamp, std::move(answer)});
}

} // namespace velmora::service
