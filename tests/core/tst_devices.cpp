// Paired devices, the waiters' PINs and signing in on the engine under test: a pairing from its
// code to the token given once, codes and tokens that run out, the limits on waiting codes,
// approving and revoking, the PIN's rules, the lock after five wrong PINs, and who may serve a
// held table; velmora-db's devices and waiters commands. Times past are written into the rows.
#include "devices.h"
#include "pins.h"
#include "scratchdb.h"
#include "secrets.h"
#include "signin.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace velmora;
using test::errorOf;

namespace {

// Whole seconds since the epoch, the unit the tests write into expires, last_seen, signed_in and
// locked_until. A time in the past is therefore plain arithmetic such as now() - 1, and no test
// has to sleep.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// A part of the refusal's text, matched with contains(). Expired, unknown, empty and already
// approved codes are all expected to give it, from the core and through velmora-db alike.
const QString codeNotWaiting = QStringLiteral("არ ელოდება დადასტურებას");
// The path is compiled in through a macro; test::runTool starts the tool as a program of its own,
// so those tests reach the database through a connection file instead of `d`.
const QString tool = QStringLiteral(VELMORA_DB_TOOL);

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a _data
// table, so every row starts on a new database holding two waiters, no devices and no PINs. Most
// tests change state through devices, pins or signin, move a stored time with setTimes(), then
// look at both the answer and the rows left behind. Nothing may rely on what another test wrote.
class TestDevices : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScratchDatabase> scratch;
    // Declared after scratch so that it is destroyed first: the connection must go before the
    // database it is open on. cleanup() keeps the same order.
    std::unique_ptr<db::Db> d;
    // The waiters: ნიკა (1) and თამარი (2).
    const int nika = 1;
    // These IDs are not written anywhere; they follow from the order of the names in init()'s
    // INSERT into an empty table.
    const int tamari = 2;

    // A device approved under `name` that collected its token.
    std::pair<int, QByteArray> pairedDevice(const QString& name,
                                            const QString& address = QStringLiteral("10.0.0.9")) {
        // The whole handshake in order: start gives a code for the desk and a secret for the
        // browser, approve takes the code, collect takes the secret and gives the token.
        // Collecting before approving would only answer Waiting.
        const devices::Pairing p =
            devices::startPairing(*d, address, QStringLiteral("Firefox"));
        devices::approve(*d, p.code, name);
        const devices::Collected c = devices::collect(*d, p.secret);
        // QCOMPARE leaves a void function on failure and cannot be used where a value is returned,
        // so a broken handshake ends the whole run here.
        if (c.state != devices::Collected::State::Approved)
            qFatal("not approved");
        // byToken() also records the last seen time, so a device from this helper has been seen
        // once already, unlike one that has only been approved.
        return {devices::byToken(*d, c.token)->id, c.token};
    }

    // Both arguments go into the SQL as text. Without `where` every device is changed, waiting
    // codes included, so a test with more than one row has to name the row it means.
    void setTimes(const QString& assignments, const QString& where = QStringLiteral("1 = 1")) {
        test::exec(*d, QStringLiteral("UPDATE velmora_devices SET %1 WHERE %2")
                           .arg(assignments, where));
    }

    // Signing in takes two steps: check() tries the PIN against the state of that moment, record()
    // writes the outcome and gives the result. signingIn() calls them apart to let a lock run out
    // in between.
    signin::Result signIn(int device, int waiter, const QString& pin) {
        return signin::record(*d, signin::check(*d, device, waiter, pin));
    }

private slots:
    void init() {
        scratch = std::make_unique<test::ScratchDatabase>();
        d = std::make_unique<db::Db>(scratch->openWithSchema());
        // The order of the names matters: nika and tamari stand for the IDs 1 and 2 that these
        // rows get.
        test::exec(*d, QStringLiteral("INSERT INTO OFICIANTI (Oficianti, mdgomareoba) VALUES "
                                      "('ნიკა', 'აქტიური'), ('თამარი', 'აქტიური')"));
    }
    void cleanup() {
        // The connection is closed before the scratch database behind it is given up.
        d.reset();
        scratch.reset();
    }

    // The browser waits until its code is approved, then collects its token once; the
    // database keeps only the token's digest.
    void pairing() {
        const devices::Pairing p = devices::startPairing(
            *d, QStringLiteral("192.168.1.20"), QStringLiteral("Mozilla/5.0 (Android)"));
        // The alphabet has neither side of pairs that are easily misread: 0 and O, 1 and I, 2 and
        // Z, 5 and S, 8 and B are all left out.
        QVERIFY(QRegularExpression(QStringLiteral("^[ACDEFHJKMNPRTUVWXY34679]{6}$"))
                    .match(p.code)
                    .hasMatch());
        QVERIFY(p.secret.size() >= 40);
        // At least nine minutes must remain; the bound is loose so that a slow run does not fail
        // it.
        QVERIFY(p.expires > now() + 9 * 60);

        const std::vector<devices::Pending> waiting = devices::pending(*d);
        QCOMPARE(waiting.size(), 1u);
        QCOMPARE(waiting[0].code, p.code);
        QCOMPARE(waiting[0].address, QStringLiteral("192.168.1.20"));
        QCOMPARE(waiting[0].browser, QStringLiteral("Mozilla/5.0 (Android)"));
        // Asking early does not use up the pairing: the same secret still collects the token
        // further down.
        QCOMPARE(devices::collect(*d, p.secret).state, devices::Collected::State::Waiting);
        QCOMPARE(devices::collect(*d, "another secret").state,
                 devices::Collected::State::Unknown);
        QVERIFY(devices::paired(*d).empty());

        // Typed in small letters with blanks around it; the name's blanks are dropped.
        devices::approve(*d, QStringLiteral(" %1 ").arg(p.code.toLower()),
                         QStringLiteral("  ბარი 1 "));
        QVERIFY(devices::pending(*d).empty());
        // A device is listed as paired from its approval on, before its token has been collected.
        // Its lastSeen is 0 until a token is used.
        std::vector<devices::Paired> list = devices::paired(*d);
        QCOMPARE(list.size(), 1u);
        QCOMPARE(list[0].name, QStringLiteral("ბარი 1"));
        QCOMPARE(list[0].address, QStringLiteral("192.168.1.20"));
        QVERIFY(qAbs(list[0].approved - now()) < 60);
        QCOMPARE(list[0].lastSeen, 0);

        const devices::Collected c = devices::collect(*d, p.secret);
        QCOMPARE(c.state, devices::Collected::State::Approved);
        QCOMPARE(c.name, QStringLiteral("ბარი 1"));
        // The token is a second secret, not the pairing secret under a new role; the check with
        // p.secret below shows that the old one opens nothing.
        QVERIFY(c.token.size() >= 40 && c.token != p.secret);
        // The secret is spent by the first successful collect and then looks like one that never
        // existed. A browser has to keep the token from that single answer.
        QCOMPARE(devices::collect(*d, p.secret).state, devices::Collected::State::Unknown);

        const std::optional<devices::Device> device = devices::byToken(*d, c.token);
        QVERIFY(device);
        QCOMPARE(device->name, QStringLiteral("ბარი 1"));
        QVERIFY(devices::pairedIds(*d).count(device->id));
        QVERIFY(!devices::byToken(*d, p.secret));
        // An empty token must match no row, not even one whose token_hash has not been filled in
        // yet.
        QVERIFY(!devices::byToken(*d, QByteArray()));
        // After collecting, the row is found by the token's digest alone. The code and the pairing
        // hash are NULL, so neither can lead to this device again.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM velmora_devices WHERE "
                                                "token_hash = '%1' AND code IS NULL AND "
                                                "pairing_hash IS NULL")
                                     .arg(secrets::digest(c.token))),
                 1);
        // The time was 0 above; the byToken() call with the right token has written it.
        QVERIFY(devices::paired(*d)[0].lastSeen > 0);
    }

    // A code not approved in time, and an approved code whose token was not collected in
    // time, are gone: not listed, not approvable, not collectable, and the name is free.
    void expiry_data() {
        QTest::addColumn<bool>("approved");
        QTest::newRow("code not approved") << false;
        QTest::newRow("token not collected") << true;
    }
    void expiry() {
        QFETCH(bool, approved);
        const devices::Pairing p =
            devices::startPairing(*d, QStringLiteral("10.0.0.2"), QStringLiteral("Chrome"));
        // A second code that stays valid, so the test can tell dropping the expired pairing from
        // dropping all of them.
        const devices::Pairing next =
            devices::startPairing(*d, QStringLiteral("10.0.0.3"), QStringLiteral("Chrome"));
        // Approval has to come before the time is moved back, since an expired code is refused.
        if (approved)
            devices::approve(*d, p.code, QStringLiteral("ბარი"));
        // The code stays on the row until the token is collected, so it picks out the right row
        // whether or not it was approved.
        setTimes(QStringLiteral("expires = %1").arg(now() - 1),
                 QStringLiteral("code = '%1'").arg(p.code));
        // The one left is `next`; the expired pairing is no longer counted.
        QCOMPARE(devices::pending(*d).size(), 1u);
        QVERIFY(devices::paired(*d).empty());
        QCOMPARE(devices::collect(*d, p.secret).state, devices::Collected::State::Unknown);
        QVERIFY(errorOf([&] { devices::approve(*d, p.code, QStringLiteral("სხვა")); })
                    .contains(codeNotWaiting));

        // The same name as the expired approval in the second row: it would be refused if that
        // pairing still held it.
        devices::approve(*d, next.code, QStringLiteral("ბარი"));
        QCOMPARE(devices::paired(*d).size(), 1u);
        // Counted in the table itself, so the expired row has really been deleted by now and not
        // merely left out of the lists.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM velmora_devices")), 1);
    }

    // Three codes wait from one address and thirty in all; an expired one counts no more,
    // and one approved but not yet collected still does.
    void pendingLimits() {
        const auto start = [&](const QString& address) {
            return devices::startPairing(*d, address, QStringLiteral("Safari"));
        };
        // True only for devices::Busy with the expected wording; another exception passes through
        // and fails the test. When the start succeeds, it leaves a further waiting code behind, so
        // a false answer also changes the counts.
        const auto busy = [&](const QString& address) {
            try {
                start(address);
            } catch (const devices::Busy& e) {
                return e.message().contains(QStringLiteral("ბევრი"));
            }
            return false;
        };
        const QString phone = QStringLiteral("10.0.0.7");
        const devices::Pairing first = start(phone);
        start(phone);
        start(phone);
        QVERIFY(busy(phone));
        // Approving does not free a place: until the token is collected or the time runs out, the
        // row still counts for its address.
        devices::approve(*d, first.code, QStringLiteral("ტელეფონი"));
        QVERIFY(busy(phone));
        // Only the first code is moved into the past. Two are left, so one more start fits and the
        // next is refused again.
        setTimes(QStringLiteral("expires = %1").arg(now() - 1),
                 QStringLiteral("code = '%1'").arg(first.code));
        start(phone);
        QVERIFY(busy(phone));

        // The phone already holds one address's share, so the loop begins at 1 and fills the rest:
        // with 30 in all and 3 per address, nine addresses of three make 27, and the phone's three
        // make 30. This adds up only while the total is a multiple of the share.
        for (int i = 1; i < devices::pendingInAll / devices::pendingPerAddress; ++i)
            for (int j = 0; j < devices::pendingPerAddress; ++j)
                start(QStringLiteral("10.0.1.%1").arg(i));
        QCOMPARE(devices::pending(*d).size(), std::size_t(devices::pendingInAll));
        // This address has no code of its own, so only the limit over all addresses can refuse it.
        QVERIFY(busy(QStringLiteral("10.0.2.1")));
        // Neither the expired row nor the refused starts are in the table: it holds exactly the
        // codes that count.
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM velmora_devices")),
                 devices::pendingInAll);
    }

    void approveErrors_data() {
        QTest::addColumn<QString>("code"); // "new": a fresh code; "taken": the paired one's
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // a part of it; empty: approved
        // The length follows devices::nameLength, but the expected message below has 50 written
        // out; changing the limit means changing both.
        const QString name50 = QString(devices::nameLength, QChar(u'ა'));
        // Made only of characters a real code may have, so it is refused because no row carries it
        // and not for its form.
        QTest::newRow("unknown code") << "ACDEFH"
                                      << "ბარი" << codeNotWaiting;
        QTest::newRow("empty code") << ""
                                    << "ბარი" << codeNotWaiting;
        // That device is approved but has not collected its token, so its code is still on the
        // row; being there is not enough, it must also still be waiting.
        QTest::newRow("code approved already") << "taken"
                                               << "ბარი 2" << codeNotWaiting;
        QTest::newRow("blank name") << "new"
                                    << "   " << "მიუთითეთ";
        // One character over the limit; the next row is exactly at it and passes.
        QTest::newRow("name too long") << "new" << name50 + u'ბ' << "50 სიმბოლოზე";
        QTest::newRow("longest name") << "new" << name50 << "";
        // The blanks are dropped before names are compared, so padding cannot make a second device
        // of the same name.
        QTest::newRow("name of another device") << "new"
                                                << " დარბაზი " << "უკვე არსებობს";
    }
    void approveErrors() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const devices::Pairing taken =
            devices::startPairing(*d, QStringLiteral("10.0.0.3"), QStringLiteral("Chrome"));
        devices::approve(*d, taken.code, QStringLiteral("დარბაზი"));
        const devices::Pairing fresh =
            devices::startPairing(*d, QStringLiteral("10.0.0.4"), QStringLiteral("Chrome"));
        // The real codes are made while the test runs, so the table can only hold the words "new"
        // and "taken"; other text is passed on as it stands.
        const QString typed = code == u"new" ? fresh.code : code == u"taken" ? taken.code : code;
        const QString error = errorOf([&] { devices::approve(*d, typed, name); });
        if (message.isEmpty()) {
            // errorOf() gives a null string when nothing was thrown, and QCOMPARE takes null and
            // empty strings as equal.
            QCOMPARE(error, QString());
            QVERIFY(devices::pending(*d).empty());
            QCOMPARE(devices::paired(*d).size(), 2u);
            return;
        }
        QVERIFY2(error.contains(message), qPrintable(error));
        // A refused approval changes nothing: the fresh code is still waiting and can be approved
        // with another name, and the first device keeps its name.
        QCOMPARE(devices::pending(*d).size(), 1u);
        QCOMPARE(devices::paired(*d).size(), 1u);
        QCOMPARE(devices::paired(*d)[0].name, QStringLiteral("დარბაზი"));
    }

    // Revoking by name or by ID: the token names nothing any more, the name is free again,
    // the device's wrong PINs go with it; an unknown name or a code still waiting is no
    // device.
    void revoking() {
        pins::setPin(*d, nika, QStringLiteral("1234"));
        const auto [bar, barToken] = pairedDevice(QStringLiteral("ბარი"));
        const auto [hall, hallToken] = pairedDevice(QStringLiteral("დარბაზი"));
        // Leaves a row in velmora_pin_tries for the hall device; without it the count of 0 at the
        // end would prove nothing.
        QCOMPARE(signIn(hall, nika, QStringLiteral("0000")).kind, signin::Result::Kind::WrongPin);
        const devices::Pairing waiting =
            devices::startPairing(*d, QStringLiteral("10.0.0.5"), QStringLiteral("Chrome"));

        // Revoking what is not there answers false and does not throw, here for an unknown name,
        // and below for a second time by name or by ID.
        QVERIFY(!devices::revoke(*d, QStringLiteral("სამზარეულო")));
        // The code is given in place of a name. The pairing must survive this, which the count of
        // one pending code checks later.
        QVERIFY(!devices::revoke(*d, waiting.code));
        QVERIFY(devices::revoke(*d, QStringLiteral(" ბარი ")));
        QVERIFY(!devices::byToken(*d, barToken));
        QVERIFY(!devices::pairedIds(*d).count(bar));
        QVERIFY(!devices::revoke(*d, QStringLiteral("ბარი")));
        // The overload taking an ID, as opposed to the name used above.
        QVERIFY(devices::revoke(*d, hall));
        QVERIFY(!devices::byToken(*d, hallToken));
        QVERIFY(!devices::revoke(*d, hall));
        QVERIFY(devices::paired(*d).empty());
        QCOMPARE(devices::pending(*d).size(), 1u);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM velmora_pin_tries")), 0);
        // Pairing under the revoked name would throw if the name were still held.
        pairedDevice(QStringLiteral("ბარი"));
    }

    // The last seen time is written when it is older than lastSeenEvery, not on each request.
    void lastSeen() {
        const auto [id, token] = pairedDevice(QStringLiteral("ბარი"));
        const qint64 every = std::chrono::seconds(devices::lastSeenEvery).count();
        // Thirty seconds younger than the limit, so the test may take that long before the time
        // counts as old.
        const qint64 recent = now() - every + 30;
        setTimes(QStringLiteral("last_seen = %1").arg(recent));
        QVERIFY(devices::byToken(*d, token));
        // Exactly the written value: byToken() found the device but left the row alone, which
        // spares a write on each request.
        QCOMPARE(devices::paired(*d)[0].lastSeen, recent);
        // One second past the limit, so the next byToken() must write the present time; a few
        // seconds are allowed for when comparing.
        setTimes(QStringLiteral("last_seen = %1").arg(now() - every - 1));
        QVERIFY(devices::byToken(*d, token));
        QVERIFY(devices::paired(*d)[0].lastSeen >= now() - 5);
    }

    void isPin_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pin");
        // A PIN is text and not a number: leading zeros count towards its length.
        QTest::newRow("4 digits") << "0000" << true;
        QTest::newRow("8 digits") << "12345678" << true;
        QTest::newRow("3 digits") << "123" << false;
        QTest::newRow("9 digits") << "123456789" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a letter") << "12a4" << false;
        QTest::newRow("a blank") << "12 34" << false;
        QTest::newRow("blank around") << " 1234" << false;
        QTest::newRow("a sign") << "-1234" << false;
        // These are decimal digits to Unicode, and QChar::isDigit() accepts them; a PIN may hold
        // only 0 to 9 of ASCII.
        QTest::newRow("Arabic-Indic digits") << "\u0661\u0662\u0663\u0664" << false;
        QTest::newRow("full-width digits") << "\uff11\uff12\uff13\uff14" << false;
    }
    void isPin() {
        QFETCH(QString, text);
        QFETCH(bool, pin);
        QCOMPARE(pins::isPin(text), pin);
        // isPin() and setPin() have to agree on every row: an error is thrown exactly when the
        // text is no PIN, and then nothing is stored.
        const QString error = errorOf([&] { pins::setPin(*d, nika, text); });
        QCOMPARE(error.isNull(), pin);
        QCOMPARE(pins::waitersWithPin(*d), pin ? std::set<int>{nika} : std::set<int>{});
    }

    // Setting, changing and clearing a PIN; only its Argon2id hash is kept.
    void settingPins() {
        // Setting a PIN for an ID that is no waiter is refused, while clearing one for the same ID
        // further down passes silently.
        QVERIFY(!errorOf([&] { pins::setPin(*d, 99, QStringLiteral("1234")); }).isNull());
        pins::setPin(*d, nika, QStringLiteral("1234"));
        pins::setPin(*d, tamari, QStringLiteral("5678"));
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(pins::waitersWithPin(*d), (std::set<int>{nika, tamari}));
        const QString hash = pins::pinHash(*d, nika);
        // The stored text names its own algorithm at the front, so it is compared through
        // pinMatches() and not as a string.
        QVERIFY2(hash.startsWith(QStringLiteral("$argon2id$")), qPrintable(hash));
        QVERIFY(secrets::pinMatches(hash, QStringLiteral("1234")));
        QVERIFY(!secrets::pinMatches(hash, QStringLiteral("5678")));

        pins::setPin(*d, nika, QStringLiteral("4321"));
        QVERIFY(!secrets::pinMatches(pins::pinHash(*d, nika), QStringLiteral("1234")));
        QVERIFY(secrets::pinMatches(pins::pinHash(*d, nika), QStringLiteral("4321")));
        pins::clearPin(*d, nika);
        pins::clearPin(*d, 99);
        QCOMPARE(pins::waitersWithPin(*d), std::set<int>{tamari});
        // A waiter without a PIN has an empty hash, which is how a caller of pinHash() can tell.
        QCOMPARE(pins::pinHash(*d, nika), QString());
    }

    // Wrong PINs count down; the fifth locks the waiter on that device for five minutes, the
    // right PIN included; the lock over, the right PIN signs in. A new PIN clears the tries.
    void signingIn() {
        pins::setPin(*d, nika, QStringLiteral("1234"));
        const int phone = pairedDevice(QStringLiteral("ტელეფონი")).first;
        const int other = pairedDevice(QStringLiteral("სხვა")).first;
        // With five tries before the lock, four wrong PINs leave 4, 3, 2 and 1; the message has to
        // name the same number as triesLeft.
        for (int left = signin::triesBeforeLock - 1; left > 0; --left) {
            const signin::Result r = signIn(phone, nika, QStringLiteral("0000"));
            QCOMPARE(r.kind, signin::Result::Kind::WrongPin);
            QCOMPARE(r.triesLeft, left);
            QVERIFY(r.message.contains(QString::number(left)));
        }
        // The fifth wrong try. "12" is too short to be a PIN at all, yet it counts like any other
        // wrong one.
        signin::Result r = signIn(phone, nika, QStringLiteral("12"));
        QCOMPARE(r.kind, signin::Result::Kind::Locked);
        const int lock = int(std::chrono::seconds(signin::lockFor).count());
        // The lock has only just begun, so nearly all of it must be left, with thirty seconds
        // allowed for a slow run.
        QVERIFY(r.secondsLeft > lock - 30 && r.secondsLeft <= lock);
        QVERIFY2(r.message.contains(QStringLiteral("5 წუთში")), qPrintable(r.message));
        r = signIn(phone, nika, QStringLiteral("1234"));
        QCOMPARE(r.kind, signin::Result::Kind::Locked);
        QVERIFY(!signin::current(*d, phone));
        // Another device, or another waiter, is not locked.
        QCOMPARE(signIn(other, nika, QStringLiteral("1234")).kind,
                 signin::Result::Kind::SignedIn);
        // თამარი has no PIN, so an empty one signs in. This also makes her the one signed in on
        // the phone, which the late record below must not change.
        QCOMPARE(signIn(phone, tamari, QString()).kind, signin::Result::Kind::SignedIn);

        // A try checked while locked, recorded after the lock ran out, counts neither way: its
        // PIN was never tried.
        const signin::Check whileLocked = signin::check(*d, phone, nika, QStringLiteral("1234"));
        // Ends the lock between check() and record() by moving it one second into the past.
        test::exec(*d, QStringLiteral("UPDATE velmora_pin_tries SET locked_until = %1")
                           .arg(now() - 1));
        r = signin::record(*d, whileLocked);
        // The kind says WrongPin although the PIN was the right one: check() met a lock and did
        // not compare it, so record() may not sign anybody in.
        QCOMPARE(r.kind, signin::Result::Kind::WrongPin);
        QCOMPARE(signin::current(*d, phone)->id, tamari); // still the one signed in before
        r = signIn(phone, nika, QStringLiteral("0000"));
        QCOMPARE(r.kind, signin::Result::Kind::WrongPin);
        // Four left shows two things: the old count ended with its lock, and the late record added
        // nothing, or only three would be left.
        QCOMPARE(r.triesLeft, signin::triesBeforeLock - 1);
        r = signIn(phone, nika, QStringLiteral("1234"));
        QCOMPARE(r.kind, signin::Result::Kind::SignedIn);
        QCOMPARE(r.waiter.name, QStringLiteral("ნიკა"));
        QCOMPARE(signin::current(*d, phone)->id, nika);
        // The right PIN cleared the count.
        QCOMPARE(signIn(phone, nika, QStringLiteral("0000")).triesLeft,
                 signin::triesBeforeLock - 1);

        // A new PIN (or none) starts with a clean slate, a lock included.
        for (int i = 1; i < signin::triesBeforeLock; ++i)
            signIn(phone, nika, QStringLiteral("0000"));
        pins::setPin(*d, nika, QStringLiteral("2468"));
        // The old PIN is now simply wrong, with four tries left; a lock still in force would have
        // answered Locked.
        QCOMPARE(signIn(phone, nika, QStringLiteral("1234")).triesLeft,
                 signin::triesBeforeLock - 1);
        pins::clearPin(*d, nika);
        QCOMPARE(test::count(*d, QStringLiteral("SELECT COUNT(*) FROM velmora_pin_tries")), 0);
        // Without a PIN there is nothing to compare, so whatever was typed signs in.
        QCOMPARE(signIn(phone, nika, QStringLiteral("anything")).kind,
                 signin::Result::Kind::SignedIn);

        r = signIn(phone, 99, QString());
        QCOMPARE(r.kind, signin::Result::Kind::NoSuchWaiter);
        QVERIFY(!r.message.isEmpty());
    }

    // A waiter stays signed in for signInLifetime; another waiter signing in replaces him;
    // signing out ends it. The desk's list shows who is signed in now.
    void signInLifetime() {
        const int phone = pairedDevice(QStringLiteral("ტელეფონი")).first;
        // Pairing a device signs nobody in.
        QVERIFY(!signin::current(*d, phone));
        QCOMPARE(signIn(phone, nika, QString()).kind, signin::Result::Kind::SignedIn);
        QCOMPARE(devices::paired(*d)[0].waiter, QStringLiteral("ნიკა"));
        const qint64 lifetime = std::chrono::seconds(devices::signInLifetime).count();
        // A minute short of the lifetime still counts and a second past it does not. Only this one
        // device exists, so changing every row is enough.
        setTimes(QStringLiteral("signed_in = %1").arg(now() - lifetime + 60));
        QCOMPARE(signin::current(*d, phone)->name, QStringLiteral("ნიკა"));
        setTimes(QStringLiteral("signed_in = %1").arg(now() - lifetime - 1));
        QVERIFY(!signin::current(*d, phone));
        // The list applies the same lifetime as current(): the name disappears though nobody
        // signed out.
        QCOMPARE(devices::paired(*d)[0].waiter, QString());

        QCOMPARE(signIn(phone, nika, QString()).kind, signin::Result::Kind::SignedIn);
        // No sign-out is needed in between; a device has one waiter at a time and the later one
        // takes the place.
        QCOMPARE(signIn(phone, tamari, QString()).kind, signin::Result::Kind::SignedIn);
        QCOMPARE(signin::current(*d, phone)->name, QStringLiteral("თამარი"));
        signin::signOut(*d, phone);
        QVERIFY(!signin::current(*d, phone));
        QCOMPARE(devices::paired(*d)[0].waiter, QString());
    }

    // Who may act on a table held by a waiter: ნიკა has a PIN, თამარი has none.
    void mayServe_data() {
        QTest::addColumn<QString>("actor"); // empty: nobody signed in
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("may");
        QTest::newRow("holder is the actor") << "ნიკა"
                                             << "ნიკა" << true;
        QTest::newRow("holder has a PIN") << "თამარი"
                                          << "ნიკა" << false;
        QTest::newRow("holder has a PIN, nobody signed in") << ""
                                                            << "ნიკა" << false;
        QTest::newRow("holder without a PIN") << "ნიკა"
                                              << "თამარი" << true;
        QTest::newRow("holder without a PIN, nobody signed in") << ""
                                                                << "თამარი" << true;
        // An empty holder means the table belongs to nobody, so no PIN protects it.
        QTest::newRow("free table") << "თამარი"
                                    << "" << true;
        // The name is that of no waiter in the database, so there is no PIN that could guard the
        // table.
        QTest::newRow("holder no waiter") << "თამარი"
                                          << "სალარო" << true;
    }
    void mayServe() {
        QFETCH(QString, actor);
        QFETCH(QString, holder);
        QFETCH(bool, may);
        pins::setPin(*d, nika, QStringLiteral("1234"));
        // Left empty for "nobody signed in". The waiter is put together by hand, as mayServe() is
        // given who acts and no device or sign-in is needed.
        std::optional<signin::Waiter> who;
        if (!actor.isEmpty())
            who = signin::Waiter{actor == u"ნიკა" ? nika : tamari, actor};
        QCOMPARE(signin::mayServe(*d, who, holder), may);
    }

    // velmora-db devices and waiters, on a connection file: exit codes 0 done, 1 refused
    // (the core's Georgian messages as they are), 2 a command line not understood.
    void velmoraDb_data() {
        QTest::addColumn<QStringList>("args"); // after the target: CODE stands for the code
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // a part of it
        QTest::addColumn<QStringList>("paired");
        QTest::addColumn<bool>("nikaHasPin");
        const QStringList bar{"ბარი"};
        QTest::newRow("list") << QStringList{"devices", "list"} << QByteArray() << 0
                              << "192.168.1.20" << bar << true;
        // The expected names are compared as a list, so their order has to be the one
        // devices::paired() gives.
        QTest::newRow("approve") << QStringList{"devices", "approve", "CODE", "ტელეფონი 2"}
                                 << QByteArray() << 0 << "approved" << QStringList{"ბარი", "ტელეფონი 2"}
                                 << true;
        QTest::newRow("approve, name taken")
            << QStringList{"devices", "approve", "CODE", "ბარი"} << QByteArray() << 1
            << "velmora-db: მოწყობილობა სახელით „ბარი“ უკვე არსებობს." << bar << true;
        QTest::newRow("approve, unknown code")
            << QStringList{"devices", "approve", "ACDEFH", "ახალი"} << QByteArray() << 1
            << codeNotWaiting << bar << true;
        QTest::newRow("approve without a name") << QStringList{"devices", "approve", "CODE"}
                                                << QByteArray() << 2 << "Usage" << bar << true;
        QTest::newRow("revoke") << QStringList{"devices", "revoke", "ბარი"} << QByteArray() << 0
                                << "revoked ბარი" << QStringList() << true;
        QTest::newRow("revoke, unknown") << QStringList{"devices", "revoke", "სამზარეულო"}
                                         << QByteArray() << 1 << "No paired device" << bar
                                         << true;
        QTest::newRow("pin") << QStringList{"waiters", "pin", "თამარი"} << QByteArray("8642\n")
                             << 0 << "set the PIN of თამარი" << bar << true;
        // The PIN is read from standard input; the line end is no part of it, and its absence is
        // no error.
        QTest::newRow("pin, no line end") << QStringList{"waiters", "pin", "თამარი"}
                                          << QByteArray("8642") << 0 << "set the PIN" << bar
                                          << true;
        QTest::newRow("pin too short") << QStringList{"waiters", "pin", "თამარი"}
                                       << QByteArray("864\n") << 1 << "PIN უნდა იყოს" << bar
                                       << true;
        // Input that ends at once is treated as an empty PIN and refused with the rule; it does
        // not clear the PIN, which takes --clear.
        QTest::newRow("pin, nothing typed") << QStringList{"waiters", "pin", "თამარი"}
                                            << QByteArray() << 1 << "PIN უნდა იყოს" << bar
                                            << true;
        QTest::newRow("pin, unknown waiter") << QStringList{"waiters", "pin", "ანა"}
                                             << QByteArray("8642\n") << 1 << "No waiter" << bar
                                             << true;
        QTest::newRow("clear") << QStringList{"waiters", "pin", "ნიკა", "--clear"}
                               << QByteArray() << 0 << "removed the PIN of ნიკა" << bar << false;
        // --clear belongs to the pin command; elsewhere the command line is not understood, exit
        // code 2, instead of the option being ignored.
        QTest::newRow("clear on list") << QStringList{"devices", "list", "--clear"}
                                       << QByteArray() << 2 << "Usage" << bar << true;
    }
    void velmoraDb() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QStringList, paired);
        QFETCH(bool, nikaHasPin);
        pins::setPin(*d, nika, QStringLiteral("1234"));
        pairedDevice(QStringLiteral("ბარი"), QStringLiteral("192.168.1.20"));
        const devices::Pairing p =
            devices::startPairing(*d, QStringLiteral("10.0.0.8"), QStringLiteral("Chrome"));
        args.insert(2, scratch->writeConnectionFile());
        // In small letters, so approving through the tool also shows that it takes a code however
        // it was typed.
        args.replaceInStrings(QStringLiteral("CODE"), p.code.toLower());
        QString said;
        QCOMPARE(test::runTool(tool, args, &said, input), exitCode);
        QVERIFY2(said.contains(output), qPrintable(said));
        QStringList names;
        // Read back through the test's own connection, so it is the database that is checked and
        // not only what the tool said.
        for (const devices::Paired& device : devices::paired(*d))
            names << device.name;
        QCOMPARE(names, paired);
        QCOMPARE(pins::waitersWithPin(*d).contains(nika), nikaHasPin);
        // Both rows that set a PIN use 8642, one with a line end and one without; matching it here
        // shows that the line end was not hashed along.
        if (exitCode == 0 && args[1] == u"pin" && !args.contains(QStringLiteral("--clear")))
            QVERIFY(secrets::pinMatches(pins::pinHash(*d, tamari), QStringLiteral("8642")));
        // The list has to show both kinds: the code still waiting and the device already paired.
        if (exitCode == 0 && args[1] == u"list")
            QVERIFY2(said.contains(p.code) && said.contains(QStringLiteral("ბარი")),
                     qPrintable(said));
    }

    // A database made before the devices: check notes it, the commands name upgrade.
    void velmoraDbWithoutTheTables() {
        // init() makes the full schema, so an older database is imitated by dropping these three
        // tables.
        for (const char* table : {"velmora_pin_tries", "velmora_pins", "velmora_devices"})
            d->execute(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        const QString udl = scratch->writeConnectionFile();
        QString said;
        // Missing tables are a note and no failure for check, hence 0, while a command that needs
        // them ends with 1.
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &said), 0);
        QVERIFY2(said.contains(devices::tablesName), qPrintable(said));
        QCOMPARE(test::runTool(tool, {QStringLiteral("devices"), QStringLiteral("list"), udl},
                               &said),
                 1);
        QVERIFY2(said.contains(QStringLiteral("velmora-db upgrade")), qPrintable(said));
        QCOMPARE(test::runTool(tool, {QStringLiteral("upgrade"), udl}, &said), 0);
        QVERIFY2(said.contains(devices::tablesName), qPrintable(said));
        QCOMPARE(test::runTool(tool, {QStringLiteral("devices"), QStringLiteral("list"), udl},
                               &said),
                 0);
        // After the upgrade, check has nothing left to suggest, so its output no longer has the
        // word.
        QCOMPARE(test::runTool(tool, {QStringLiteral("check"), udl}, &said), 0);
        QVERIFY2(!said.contains(QStringLiteral("upgrade")), qPrintable(said));
    }
};

// The test class is declared in this .cpp, so moc's output has to be included after it for the
// Q_OBJECT code to be compiled in.
VELMORA_DB_TEST_MAIN(TestDevices)
#include "tst_devices.moc"
