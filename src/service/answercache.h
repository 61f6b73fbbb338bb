#pragma once

#include <httplib.h>

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora::service {

// The read endpoints' answers, kept as they were sent (status, headers, body) and given again
// for as long as the database has not changed: each answer carries the change stamp read
// before it was made (db::changeStamp) and is given only to a request that reads the same
// stamp. Shared by the worker threads.
class AnswerCache {
public:
    // The answer kept under `key`, written into `response`; false when there is none made at
    // `stamp`.
    bool answer(const std::string& key, quint64 stamp, httplib::Response& response) const;
    // Whether answer() would give an answer of at most `size` bytes of body.
    bool has(const std::string& key, quint64 stamp, std::size_t size) const;
    // Keeps `response` under `key`, made at `stamp`. Large answers are not kept; when the
    // cache is full it starts again empty.
    void keep(const std::string& key, quint64 stamp, const httplib::Response& response);

private:
    struct Answer {
        quint64 stamp = 0;
        int status = 0;
        httplib::Headers headers;
        std::string body;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Answer>> answers_;
};

} // namespace velmora::service
