/*
 * Keeps one hashed PIN per waiter in velmora_pins and clears the waiter's rows in
 * velmora_pin_tries whenever the PIN is set or removed. setPin() checks the text with isPin(),
 * hashes it and then replaces the stored row in one transaction. The plain PIN is not written to
 * the database; pinHash() hands out the stored hash for comparing elsewhere.
 */
#include "pins.h"

#include "db/query.h"
#include "db/transaction.h"
#include "secrets.h"

#include <QDateTime>

namespace velmora::pins {

// Compares with '0' to '9' directly, because QChar::isDigit() would also accept digits of other
// scripts. "0123" passes; "123" is too short.
bool isPin(const QString& text) {
    if (text.size() < 4 || text.size() > 8)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void setPin(db::Db& db, int waiterId, const QString& pin) {
    if (!isPin(pin))
        throw Error(QStringLiteral("PIN უნდა იყოს 4-დან 8 ციფრამდე."));
    // Hashed before the transaction: it takes a while and holds no lock.
    const QString hash = secrets::hashPin(pin);
    // The waiter is looked up in the same transaction and before the first write, so an unknown ID
    // changes nothing. Deleting before inserting covers both a first PIN and a replacement.
    db::transact(db, [&](db::Transaction&) {
        db::Query waiter(db, QStringLiteral("SELECT 1 FROM OFICIANTI WHERE ID = :id"));
        waiter.bind(QStringLiteral("id"), waiterId).exec();
        if (!waiter.hasRow())
            throw Error(QStringLiteral("ასეთი ოფიციანტი არ არსებობს."));
        db::Query(db, QStringLiteral("DELETE FROM velmora_pins WHERE waiter = :id"))
            .bind(QStringLiteral("id"), waiterId)
            .exec();
        db::Query(db, QStringLiteral("INSERT INTO velmora_pins (waiter, hash, made) VALUES (:id, "
                                     ":h, :t)"))
            .bind(QStringLiteral("id"), waiterId)
            .bindText(QStringLiteral("h"), hash)
            .bind(QStringLiteral("t"), QDateTime::currentSecsSinceEpoch())
            .exec();
        // A new PIN starts with a clean slate on every device.
        db::Query(db, QStringLiteral("DELETE FROM velmora_pin_tries WHERE waiter = :id"))
            .bind(QStringLiteral("id"), waiterId)
            .exec();
    });
}

// Both deletes share a transaction, so the tries do not outlive the PIN they belong to. A waiter
// without a PIN is no error.
void clearPin(db::Db& db, int waiterId) {
    db::transact(db, [&](db::Transaction&) {
        db::Query(db, QStringLiteral("DELETE FROM velmora_pins WHERE waiter = :id"))
            .bind(QStringLiteral("id"), waiterId)
            .exec();
        db::Query(db, QStringLiteral("DELETE FROM velmora_pin_tries WHERE waiter = :id"))
            .bind(QStringLiteral("id"), waiterId)
            .exec();
    });
}

std::set<int> waitersWithPin(db::Db& db) {
    return db::Query(db, QStringLiteral("SELECT waiter FROM velmora_pins")).exec().integerSet();
}

QString pinHash(db::Db& db, int waiterId) {
    db::Query q(db, QStringLiteral("SELECT hash FROM velmora_pins WHERE waiter = :id"));
    q.bind(QStringLiteral("id"), waiterId).exec();
    return q.text(0);
}

} // namespace velmora::pins
