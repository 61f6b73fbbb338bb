#pragma once

#include "db/database.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora::db {

// Keeps this thread's turn among the process's writers of a SQLite file across several
// transactions, each of which still commits on its own: a device's request that places
// several lines waits for its turn once instead of once per line. Nothing on PostgreSQL.
// Throws Unavailable(LockTimeout) when the turn does not come within lockTimeout().
class WriteTurn {
public:
    explicit WriteTurn(Db& db);
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    std::shared_ptr<WriteQueue> queue_;
};

// A database transaction that rolls back unless commit() was called. On SQLite it first
// takes the process's write lock of the file, so that the process's own writers queue in
// order, and then begins with BEGIN IMMEDIATE, so the file's write lock is taken at once
// and a read followed by a write cannot fail half-way with "database is locked". A lock not
// granted within lockTimeout() throws Unavailable(LockTimeout); a read-only database
// refuses with Unavailable(ReadOnly). A connection that broke while idle is opened again
// before the transaction begins.
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A connection lost during COMMIT throws Unavailable(ConnectionLost) with
    // mayHaveCommitted(): whether the work was stored cannot be known.
    void commit();
    void rollback();
    Db& db() { return db_; }

private:
    void end();

    Db& db_;
    bool open_ = false;
    std::optional<WriteTurn> writeTurn_; // held while the transaction is open
};

// A part of a transaction that may fail on its own: rollback() undoes the part alone and
// the transaction goes on. The destructor rolls back a part neither released nor rolled
// back.
class Savepoint {
public:
    explicit Savepoint(Transaction& tx);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();
    void rollback();

private:
    Transaction& tx_;
    bool open_ = true;
};

// Runs `work(tx)` in a transaction and commits it; returns what the work returns. When the
// connection turns out to be lost before COMMIT (a server restart, a terminated session),
// the connection is opened again and the work runs once more from the start, so it must
// not keep anything of the first attempt. Work whose COMMIT may have reached the server is
// never repeated.
template <typename Work> auto transact(Db& db, Work&& work) {
    using Result = std::invoke_result_t<Work&, Transaction&>;
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction tx(db);
            if constexpr (std::is_void_v<Result>) {
                work(tx);
                tx.commit();
                return;
            } else {
                Result result = work(tx);
                tx.commit();
                return result;
            }
        } catch (const Unavailable& e) {
            if (attempt > 1 || e.reason() != Unavailable::Reason::ConnectionLost ||
                e.mayHaveCommitted())
                throw;
        }
    }
}

} // namespace velmora::db
