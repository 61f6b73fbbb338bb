/*
 * Reads, adds and changes the waiters kept in the table OFICIANTI. add() and update() both check
 * their input before they open a transaction, so a refused waiter never reaches the database. An
 * error thrown after that point skips the commit.
 */
#include "waiters.h"

#include "db/query.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "orders.h"

namespace velmora::waiters {

std::vector<Waiter> all(db::Db& db) {
    db::Query q(db, QStringLiteral("SELECT ID, Oficianti, mdgomareoba FROM OFICIANTI ORDER BY ID"));
    std::vector<Waiter> rows;
    // exec() already stands on the first row, so hasRow() is tested before next(); an empty table
    // gives an empty vector.
    for (q.exec(); q.hasRow(); q.next())
        rows.push_back({q.integer(0), q.text(1), q.text(2)});
    return rows;
}

namespace {

void checkName(const QString& name) {
    // The trim serves this test only: " Ana " passes and is stored with its spaces.
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("ოფიციანტის სახელი ცარიელი ვერ იქნება."));
    // Orders and tables keep the waiter's name in a shorter column than the list does.
    db::requireFits(QStringLiteral("busytable"), QStringLiteral("OFICIANT"), name,
                    orders::waiterName);
}

} // namespace

int add(db::Db& db, const QString& name) {
    checkName(name);
    db::Transaction tx(db);
    db::Query q(db, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) "
                                   "VALUES (:N, :S) RETURNING ID"));
    q.bindText(QStringLiteral("N"), name).bindText(QStringLiteral("S"), active).exec();
    const int id = q.integer(0);
    // The key is read before the statement is finished, and the statement is finished before the
    // commit.
    q.finish();
    tx.commit();
    return id;
}

void update(db::Db& db, const Waiter& waiter) {
    checkName(waiter.oficianti);
    // The comparison is exact, so a state with a stray space is refused too.
    if (waiter.mdgomareoba != active && waiter.mdgomareoba != passive)
        throw Error(QStringLiteral("მდგომარეობა უნდა იყოს „%1“ ან „%2“.").arg(active, passive));
    db::Transaction tx(db);
    db::Query(db, QStringLiteral("UPDATE OFICIANTI SET Oficianti = :N, mdgomareoba = :S "
                                 "WHERE ID = :ID"))
        .bindText(QStringLiteral("N"), waiter.oficianti)
        .bindText(QStringLiteral("S"), waiter.mdgomareoba)
        .bind(QStringLiteral("ID"), waiter.id)
        .exec();
    tx.commit();
}

} // namespace velmora::waiters
