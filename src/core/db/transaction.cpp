#include "db/transaction.h"

#include <QDebug>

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
    db_.execute(QStringLiteral("COMMIT"));
    open_ = false;
}

void Transaction::rollback() {
    open_ = false;
    db_.execute(QStringLiteral("ROLLBACK"));
}

} // namespace velmora::db
