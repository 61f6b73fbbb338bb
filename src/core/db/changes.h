#pragma once

#include "db/database.h"

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <memory>

namespace velmora::db {

// The channel on which PostgreSQL writers announce committed writes (see Transaction).
inline const QString changeChannel = QStringLiteral("velmora_changes");

// A cheap "has the database changed since I last looked" for screens that follow it. It
// keeps a connection of its own: on SQLite it compares PRAGMA data_version, which moves when
// another connection commits; on PostgreSQL it listens to the writers' NOTIFY, delivered by
// the event loop of the thread that made the watch. A listening connection says nothing when
// it is lost (a server restart), so it is checked every `checkEvery` (one round trip): a
// lost one is opened again and listens again, and changed() then says true, since writes
// may have been missed meanwhile.
class ChangeWatch {
public:
    explicit ChangeWatch(const ConnectionSettings& settings,
                         std::chrono::milliseconds checkEvery = std::chrono::seconds(30));
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // True when a write was committed since the last call (the first call looks only).
    bool changed();
    // Whether changed() would now say true, without taking the news.
    bool pending();

private:
    qint64 dataVersion();
    void listen();
    void checkConnection();

    Db db_;
    std::chrono::milliseconds checkEvery_;
    QElapsedTimer sinceCheck_;
    QString listening_; // the connection that listens
    qint64 version_ = -1;
    std::shared_ptr<std::atomic<bool>> notified_ = std::make_shared<std::atomic<bool>>(false);
    QObject context_;
};

} // namespace velmora::db
