#pragma once

#include "db/database.h"

namespace velmora::db {

// A database transaction that rolls back unless commit() was called. On SQLite it starts
// with BEGIN IMMEDIATE, so the write lock is taken at once and a read followed by a write
// cannot fail half-way with "database is locked".
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    Db& db() { return db_; }

private:
    Db& db_;
    bool open_ = false;
};

} // namespace velmora::db
