#pragma once

#include "message.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora::service {

// The read endpoints' answers, kept as they were made (status, headers, body) and given again
// for as long as the database has not changed: each answer carries the change stamp read
// before it was made (db::changeStamp) and is given only to a request that reads the same
// stamp. Shared by every thread; a kept answer is shared, never copied.
class AnswerCache {
public:
    // The answer kept under `key`; null when there is none made at `stamp`.
    std::shared_ptr<const Prepared> answer(const std::string& key, quint64 stamp) const;
    // Keeps `answer` under `key`, made at `stamp`. Large answers are not kept; when the cache
    // is full it starts again empty.
    void keep(const std::string& key, quint64 stamp, std::shared_ptr<const Prepared> answer);

private:
    struct Kept {
        quint64 stamp = 0;
        std::shared_ptr<const Prepared> answer;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Kept> answers_;
};

} // namespace velmora::service
