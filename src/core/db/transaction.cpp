#include "db/transaction.h"

#include "db/changes.h"

#include <QDebug>
#include <QSqlQuery>

namespace velmora::db {

Transaction::Transaction(Db& db) : db_(db) {
    db_.execute(db_.engine() == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                               : QStringLiteral("BEGIN"));
    open_ = true;
}

Transaction::~Transaction() {
    if (!open_)
        return;
    try {
        rollback();
    } catch (const Error& e) {
        qWarning().noquote() << "rollback failed:" << e.message();
    }
}

void Transaction::commit() {
    // Screens following the database on PostgreSQL hear of the write when it commits. In a
    // transaction a failed statement has aborted, NOTIFY fails too and COMMIT rolls back:
    // there is nothing to announce then.
    if (db_.engine() == Engine::PostgreSQL)
        QSqlQuery(db_.handle()).exec(QStringLiteral("NOTIFY ") + changeChannel);
    db_.execute(QStringLiteral("COMMIT"));
    open_ = false;
}

void Transaction::rollback() {
    open_ = false;
    db_.execute(QStringLiteral("ROLLBACK"));
}

} // namespace velmora::db
