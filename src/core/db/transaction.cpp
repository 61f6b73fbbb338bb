#include "db/transaction.h"

#include "db/changes.h"
#include "db/failure.h"

#include <QDebug>
#include <QSqlQuery>

namespace velmora::db {

Transaction::Transaction(Db& db) : db_(db) {
    db_.ensureUsable();
    if (db_.readOnly())
        throw Unavailable(Unavailable::Reason::ReadOnly, messages::readOnly());
    const bool sqlite = db_.engine() == Engine::SQLite;
    writeTurn_.emplace(db_);
    const QString begin = sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    try {
        try {
            db_.execute(begin);
        } catch (const Unavailable& e) {
            if (e.reason() != Unavailable::Reason::ConnectionLost)
                throw;
            // The connection broke while it was idle; nothing of this transaction has run.
            db_.reopen();
            db_.execute(begin);
        }
    } catch (...) {
        writeTurn_.reset();
        throw;
    }
    open_ = true;
    db_.inTransaction_ = true;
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

void Transaction::end() {
    open_ = false;
    db_.inTransaction_ = false;
    writeTurn_.reset();
}

WriteTurn::WriteTurn(Db& db) {
    if (db.engine() != Engine::SQLite || !db.writeLock_)
        return;
    if (!db.writeLock_->lockFor(lockTimeout()))
        throw Unavailable(Unavailable::Reason::LockTimeout, messages::lockTimeout());
    queue_ = db.writeLock_;
}

WriteTurn::~WriteTurn() {
    if (queue_)
        queue_->unlock();
}

void Transaction::commit() {
    // Screens following the database on PostgreSQL hear of the write when it commits. In a
    // transaction a failed statement has aborted, NOTIFY fails too and COMMIT rolls back:
    // there is nothing to announce then.
    // A database that keeps the change counter announces its writes from its triggers.
    if (db_.engine() == Engine::PostgreSQL && !db_.announcedByTriggers()) {
        QSqlQuery notify(db_.handle());
        if (!notify.exec(QStringLiteral("NOTIFY ") + changeChannel) &&
            classify(db_.engine(), notify.lastError()) == Failure::ConnectionLost)
            db_.fail(notify.lastError(), QStringLiteral("SQL: NOTIFY"));
    }
    try {
        db_.execute(QStringLiteral("COMMIT"));
    } catch (const Unavailable& e) {
        if (e.reason() != Unavailable::Reason::ConnectionLost)
            throw;
        end();
        noteCommittedWrite(db_);
        throw Unavailable(Unavailable::Reason::ConnectionLost, messages::commitUncertain(), true);
    }
    end();
    noteCommittedWrite(db_);
}

void Transaction::rollback() {
    struct Ending {
        Transaction& tx;
        ~Ending() { tx.end(); }
    } ending{*this};
    // A broken connection has no transaction left to roll back.
    if (!db_.broken_)
        db_.execute(QStringLiteral("ROLLBACK"));
}

namespace {
const QString savepointName = QStringLiteral("velmora_part");
}

Savepoint::Savepoint(Transaction& tx) : tx_(tx) {
    tx_.db().execute(QStringLiteral("SAVEPOINT ") + savepointName);
}

Savepoint::~Savepoint() {
    if (!open_)
        return;
    try {
        rollback();
    } catch (const Error& e) {
        qWarning().noquote() << "rollback to savepoint failed:" << e.message();
    }
}

void Savepoint::release() {
    open_ = false;
    tx_.db().execute(QStringLiteral("RELEASE SAVEPOINT ") + savepointName);
}

void Savepoint::rollback() {
    open_ = false;
    tx_.db().execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName);
    tx_.db().execute(QStringLiteral("RELEASE SAVEPOINT ") + savepointName);
}

} // namespace velmora::db
