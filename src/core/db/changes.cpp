#include "db/changes.h"

#include "db/query.h"

#include <QSqlDriver>

namespace velmora::db {

ChangeWatch::ChangeWatch(const ConnectionSettings& settings, std::chrono::milliseconds checkEvery)
    : db_(Db::open(settings)), checkEvery_(checkEvery) {
    if (db_.engine() != Engine::PostgreSQL)
        return;
    listen();
    sinceCheck_.start();
}

ChangeWatch::~ChangeWatch() {
    if (db_.engine() == Engine::PostgreSQL)
        db_.handle().driver()->unsubscribeFromNotification(changeChannel);
}

void ChangeWatch::listen() {
    QSqlDriver* driver = db_.handle().driver();
    if (!driver->subscribeToNotification(changeChannel))
        throw DbError(
            QStringLiteral("%1: cannot listen for changes.").arg(db_.settings().describe()));
    QObject::connect(driver, &QSqlDriver::notification, &context_,
                     [flag = notified_](const QString& channel) {
                         if (channel == changeChannel)
                             flag->store(true);
                     });
    listening_ = db_.handle().connectionName();
}

void ChangeWatch::checkConnection() {
    if (sinceCheck_.isValid() && sinceCheck_.elapsed() < checkEvery_.count())
        return;
    sinceCheck_.start();
    // A lost connection is opened again by the query itself.
    db_.ensureUsable();
    Query(db_, QStringLiteral("SELECT 1")).exec();
    if (db_.handle().connectionName() != listening_) {
        listen();
        notified_->store(true);
    }
}

qint64 ChangeWatch::dataVersion() {
    Query q(db_, QStringLiteral("PRAGMA data_version"));
    q.exec();
    return q.value(0).toLongLong();
}

bool ChangeWatch::changed() {
    if (db_.engine() == Engine::PostgreSQL) {
        checkConnection();
        return notified_->exchange(false);
    }
    const qint64 version = dataVersion();
    const bool moved = version_ >= 0 && version != version_;
    version_ = version;
    return moved;
}

bool ChangeWatch::pending() {
    if (db_.engine() == Engine::PostgreSQL) {
        checkConnection();
        return notified_->load();
    }
    return version_ >= 0 && dataVersion() != version_;
}

} // namespace velmora::db
