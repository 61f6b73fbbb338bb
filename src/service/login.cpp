/*
 * Signs waiters in and out on a paired device and lists the waiters to choose from. A sign-in has
 * two steps: signin::check looks at the PIN using x.db(), then signin::record runs inside
 * x.writing with that check and yields the result that picks the answer. Signing out needs only
 * the write.
 */
#include "login.h"

#include "pins.h"
#include "requestmembers.h"
#include "waiters.h"

namespace velmora::service::login {

json::Value waiterValue(const std::optional<signin::Waiter>& waiter) {
    if (!waiter)
        return nullptr;
    return json::Value{{"ID", waiter->id}, {"Oficianti", waiter->name.toStdString()}};
}

void login(Exchange& x) {
    if (x.method == Method::Get) {
        json::Value list = json::Value::array();
        db::Db& db = x.db();
        // Read once as a set, so each waiter needs just a lookup; the list tells whether a PIN
        // exists, not what it is.
        const std::set<int> withPin = pins::waitersWithPin(db);
        for (const waiters::Waiter& w : waiters::all(db))
            if (w.mdgomareoba == waiters::active)
                list.push_back({{"ID", w.id},
                                {"Oficianti", w.oficianti.toStdString()},
                                {"pin", withPin.count(w.id) > 0}});
        return x.sendValue({{"device", x.client.paired()
                                           ? json::Value(x.client.device.name.toStdString())
                                           : json::Value(nullptr)},
                            {"waiter", waiterValue(x.client.device.waiter)},
                            {"waiters", std::move(list)}});
    }
    if (x.method != Method::Post)
        return x.sendBadRequest();
    // Sign-in is recorded against the device's id, so a client without a pairing stops here. A GET
    // from it is still answered, with a null device.
    if (!x.client.paired())
        return x.sendStatusPage(400, QStringLiteral("ამ მოწყობილობას შესვლა არ სჭირდება."));
    const json::Value body = members::parse(x.request.body);
    if (!body.is_object())
        throw Error(QStringLiteral("მოთხოვნის შიგთავსი JSON ობიექტი არ არის."));
    const int waiterId = members::integer(body, "ID");
    // A request without a pin still goes through the check, with an empty text.
    const QString pin = members::has(body, "pin") ? members::text(body, "pin") : QString();
    const signin::Check check = signin::check(x.db(), x.client.device.id, waiterId, pin);
    const signin::Result r =
        x.writing([&](db::Db& db) { return signin::record(db, check); });
    switch (r.kind) {
    case signin::Result::Kind::SignedIn:
        return x.sendValue(waiterValue(r.waiter));
    case signin::Result::Kind::WrongPin:
        return x.sendValue({{"error", r.message.toStdString()}, {"triesLeft", r.triesLeft}}, 403);
    case signin::Result::Kind::Locked:
        x.sendValue({{"error", r.message.toStdString()}, {"retryAfter", r.secondsLeft}}, 429);
        // The same number of seconds goes out in the body and in the standard header.
        x.response.set("Retry-After", std::to_string(r.secondsLeft));
        return;
    case signin::Result::Kind::NoSuchWaiter:
        return x.sendValue({{"error", r.message.toStdString()}}, 403);
    }
}

void logout(Exchange& x) {
    if (x.method != Method::Post)
        return x.sendBadRequest();
    // An unpaired client has nothing to sign out; it gets the same empty object, without a write.
    if (x.client.paired())
        x.writing([&](db::Db& db) {
            signin::signOut(db, x.client.device.id);
            return 0;
        });
    x.sendValue(json::Value::object());
}

} // namespace velmora::service::login
