#include "db/changes.h"

#include "db/query.h"

#include <QSqlDriver>

namespace velmora::db {

ChangeWatch::ChangeWatch(const ConnectionSettings& settings) : db_(Db::open(settings)) {
    if (db_.engine() != Engine::PostgreSQL)
        return;
    QSqlDriver* driver = db_.handle().driver();
    if (!driver->subscribeToNotification(changeChannel))
        throw DbError(QStringLiteral("%1: cannot listen for changes.").arg(settings.describe()));
    QObject::connect(driver, &QSqlDriver::notification, &context_,
                     [flag = notified_](const QString& channel) {
                         if (channel == changeChannel)
                             flag->store(true);
                     });
}

ChangeWatch::~ChangeWatch() {
    if (db_.engine() == Engine::PostgreSQL)
        db_.handle().driver()->unsubscribeFromNotification(changeChannel);
}

qint64 ChangeWatch::dataVersion() {
    Query q(db_, QStringLiteral("PRAGMA data_version"));
    q.exec();
    return q.value(0).toLongLong();
}

bool ChangeWatch::changed() {
    if (db_.engine() == Engine::PostgreSQL)
        return notified_->exchange(false);
    const qint64 version = dataVersion();
    const bool moved = version_ >= 0 && version != version_;
    version_ = version;
    return moved;
}

bool ChangeWatch::pending() {
    if (db_.engine() == Engine::PostgreSQL)
        return notified_->load();
    return version_ >= 0 && dataVersion() != version_;
}

} // namespace velmora::db
