#pragma once

#include "db/database.h"

#include <QObject>
#include <atomic>
#include <memory>

namespace velmora::db {

// The channel on which PostgreSQL writers announce committed writes (see Transaction).
inline const QString changeChannel = QStringLiteral("velmora_changes");

// A cheap "has the database changed since I last looked" for screens that follow it. It
// keeps a connection of its own: on SQLite it compares PRAGMA data_version, which moves when
// another connection commits; on PostgreSQL it listens to the writers' NOTIFY, delivered by
// the event loop of the thread that made the watch.
class ChangeWatch {
public:
    explicit ChangeWatch(const ConnectionSettings& settings);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // True when a write was committed since the last call (the first call looks only).
    bool changed();
    // Whether changed() would now say true, without taking the news.
    bool pending();

private:
    qint64 dataVersion();

    Db db_;
    qint64 version_ = -1;
    std::shared_ptr<std::atomic<bool>> notified_ = std::make_shared<std::atomic<bool>>(false);
    QObject context_;
};

} // namespace velmora::db
