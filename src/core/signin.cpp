/*
 * Signs waiters in and out on devices and tells whose tables a device may act on. A sign-in takes
 * two steps: check() reads the waiter and does the slow PIN verification, then record() takes its
 * findings into a transaction, reads the try counter again under a lock and decides the outcome. A
 * successful record() writes the waiter and the time into the device's row, which current() reads
 * and signOut() empties.
 */
#include "signin.h"

#include "db/query.h"
#include "db/transaction.h"
#include "devices.h"
#include "pins.h"
#include "secrets.h"

#include <QDateTime>

namespace velmora::signin {

namespace {

// Whole seconds since the epoch, the unit in which signed_in and locked_until are stored and
// compared.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

QString lockedMessage(int secondsLeft) {
    // Rounds up, so the waiter is never told to come back too early: 61 seconds give (61 + 59) /
    // 60 = 2 minutes, 60 seconds give 1.
    const int minutes = (secondsLeft + 59) / 60;
    return QStringLiteral("ძალიან ბევრი არასწორი PIN. სცადეთ %1 წუთში.").arg(std::max(1, minutes));
}

} // namespace

// The join gives no row when the device has no waiter or his OFICIANTI row is gone, and a NULL
// signed_in fails the comparison. The lifetime runs from the moment of sign-in; calling this does
// not extend it.
std::optional<Waiter> current(db::Db& db, int deviceId) {
    db::Query q(db, QStringLiteral("SELECT o.ID, o.Oficianti FROM velmora_devices d JOIN "
                                   "OFICIANTI o ON o.ID = d.waiter WHERE d.id = :id AND "
                                   "d.signed_in >= :since"));
    q.bind(QStringLiteral("id"), deviceId)
        .bind(QStringLiteral("since"),
              now() - std::chrono::duration_cast<std::chrono::seconds>(devices::signInLifetime)
                          .count())
        .exec();
    if (!q.hasRow())
        return std::nullopt;
    return Waiter{q.integer(0), q.text(1)};
}

// Writes nothing, so the result is only a snapshot that record() has to test again. For an unknown
// waiter it returns early with `exists` false and the other findings at their defaults.
Check check(db::Db& db, int deviceId, int waiterId, const QString& pin) {
    Check c;
    c.deviceId = deviceId;
    c.waiter.id = waiterId;
    db::Query w(db, QStringLiteral("SELECT Oficianti FROM OFICIANTI WHERE ID = :id"));
    w.bind(QStringLiteral("id"), waiterId).exec();
    if (!w.hasRow())
        return c;
    c.exists = true;
    c.waiter.name = w.text(0);
    db::Query t(db, QStringLiteral("SELECT locked_until FROM velmora_pin_tries WHERE device = "
                                   ":d AND waiter = :w"));
    t.bind(QStringLiteral("d"), deviceId).bind(QStringLiteral("w"), waiterId).exec();
    // A waiter without wrong tries on this device has no row here; the code relies on the value
    // then converting to 0, which means not locked.
    c.lockedUntil = t.value(0).toLongLong();
    const QString hash = pins::pinHash(db, waiterId);
    c.hasPin = !hash.isEmpty();
    // A locked waiter's PIN is not even tried: the lock holds whatever is typed.
    if (c.hasPin && c.lockedUntil <= now()) {
        c.pinChecked = true;
        // isPin() comes first so that text which cannot be a PIN does not cost a hash computation.
        c.pinMatches = pins::isPin(pin) && secrets::pinMatches(hash, pin);
    }
    return c;
}

// Takes the waiter, the PIN findings and the device from `c`, but not its lockedUntil: the lock is
// judged by the row as it stands now. An unknown waiter is answered without opening a transaction.
Result record(db::Db& db, const Check& c) {
    Result r;
    r.waiter = c.waiter;
    if (!c.exists) {
        r.message = QStringLiteral("ასეთი ოფიციანტი არ არსებობს.");
        return r;
    }
    return db::transact(db, [&](db::Transaction&) {
        const qint64 at = now();
        // Read again, with the dialect's row lock, because another sign-in may have counted a try
        // or set a lock while the PIN was being hashed. Without the lock two wrong tries could
        // both read the same count and be stored as one.
        db::Query t(db, QStringLiteral("SELECT wrong, locked_until FROM velmora_pin_tries WHERE "
                                       "device = :d AND waiter = :w%1")
                            .arg(db.dialect().forUpdate()));
        t.bind(QStringLiteral("d"), c.deviceId).bind(QStringLiteral("w"), c.waiter.id).exec();
        const bool counted = t.hasRow();
        const int wrong = t.integer(0);
        const qint64 lockedUntil = t.value(1).toLongLong();
        t.finish();
        Result out = r;
        // Comes before the PIN's result is looked at: a lock set since check() refuses even a PIN
        // that matched.
        if (lockedUntil > at) {
            out.kind = Result::Kind::Locked;
            out.secondsLeft = int(lockedUntil - at);
            out.message = lockedMessage(out.secondsLeft);
            return out;
        }
        // The lock ran out between the check and now: the PIN was never tried, so this try
        // counts neither way.
        if (c.hasPin && !c.pinChecked) {
            out.kind = Result::Kind::WrongPin;
            out.triesLeft = triesBeforeLock - wrong;
            out.message = QStringLiteral("სცადეთ ხელახლა.");
            return out;
        }
        if (c.hasPin && !c.pinMatches) {
            // With 2 earlier wrong tries this one makes 3: 3 is stored and 5 - 3 = 2 tries are
            // left. With 4 earlier ones it makes 5, which locks the waiter until `at` + 300
            // seconds.
            const int now_wrong = wrong + 1;
            const bool lock = now_wrong >= triesBeforeLock;
            const qint64 until =
                lock ? at + std::chrono::duration_cast<std::chrono::seconds>(lockFor).count() : 0;
            // Both statements use the same four placeholders, so one chain of binds serves either.
            // A lock stores `wrong` as 0, which gives the waiter a full set of tries once it has
            // run out; a try that does not lock stores locked_until as 0.
            db::Query(db, counted ? QStringLiteral("UPDATE velmora_pin_tries SET wrong = :n, "
                                                   "locked_until = :u WHERE device = :d AND "
                                                   "waiter = :w")
                                  : QStringLiteral("INSERT INTO velmora_pin_tries (device, waiter, "
                                                   "wrong, locked_until) VALUES (:d, :w, :n, :u)"))
                .bind(QStringLiteral("d"), c.deviceId)
                .bind(QStringLiteral("w"), c.waiter.id)
                .bind(QStringLiteral("n"), lock ? 0 : now_wrong)
                .bind(QStringLiteral("u"), until)
                .exec();
            if (lock) {
                out.kind = Result::Kind::Locked;
                out.secondsLeft = int(until - at);
                out.message = lockedMessage(out.secondsLeft);
            } else {
                out.kind = Result::Kind::WrongPin;
                out.triesLeft = triesBeforeLock - now_wrong;
                out.message = QStringLiteral("PIN არასწორია. დარჩენილი ცდები: %1.")
                                  .arg(out.triesLeft);
            }
            return out;
        }
        // Reached with a matching PIN or by a waiter who has none. Removing the row forgets the
        // earlier wrong tries, so only wrong PINs since the last sign-in on this device add up.
        if (counted)
            db::Query(db, QStringLiteral("DELETE FROM velmora_pin_tries WHERE device = :d AND "
                                         "waiter = :w"))
                .bind(QStringLiteral("d"), c.deviceId)
                .bind(QStringLiteral("w"), c.waiter.id)
                .exec();
        // Replaces whoever was signed in on the device. It commits together with the removal of
        // the tries, and `at` starts the lifetime that current() measures.
        db::Query(db, QStringLiteral("UPDATE velmora_devices SET waiter = :w, signed_in = :t "
                                     "WHERE id = :d"))
            .bind(QStringLiteral("w"), c.waiter.id)
            .bind(QStringLiteral("t"), at)
            .bind(QStringLiteral("d"), c.deviceId)
            .exec();
        out.kind = Result::Kind::SignedIn;
        return out;
    });
}

void signOut(db::Db& db, int deviceId) {
    db::transact(db, [&](db::Transaction&) {
        db::Query(db, QStringLiteral("UPDATE velmora_devices SET waiter = NULL, signed_in = NULL "
                                     "WHERE id = :d"))
            .bind(QStringLiteral("d"), deviceId)
            .exec();
    });
}

// The holder is known only by name, so the first test compares names exactly. Without an actor, or
// with another one, the query decides: one waiter of that name with a PIN is enough to refuse, and
// a name that no waiter with a PIN bears is open to any device.
bool mayServe(db::Db& db, const std::optional<Waiter>& actor, const QString& holder) {
    if (actor && actor->name == holder)
        return true;
    db::Query q(db, QStringLiteral("SELECT 1 FROM OFICIANTI o JOIN velmora_pins p ON p.waiter = "
                                   "o.ID WHERE o.Oficianti = :n"));
    q.bindText(QStringLiteral("n"), holder).exec();
    return !q.hasRow();
}

QString notSignedInMessage() {
    return QStringLiteral("ჯერ აირჩიეთ თქვენი სახელი და შედით.");
}

QString notYoursMessage(const QString& holder) {
    return QStringLiteral("ეს მაგიდა ოფიციანტ „%1“-ს ეკუთვნის: მის მაგიდაზე მხოლოდ ის "
                          "შეკვეთს.")
        .arg(holder);
}

QString onlyYourNameMessage() {
    return QStringLiteral("მაგიდის გახსნა მხოლოდ თქვენი სახელით შეიძლება.");
}

} // namespace velmora::signin
