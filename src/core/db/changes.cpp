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

bool ChangeWatch::changed() {
    if (db_.engine() == Engine::PostgreSQL)
        return notified_->exchange(false);
    Query q(db_, QStringLiteral("PRAGMA data_version"));
    q.exec();
    const qint64 version = q.value(0).toLongLong();
    const bool moved = version_ >= 0 && version != version_;
    version_ = version;
    return moved;
}

} // namespace velmora::db
