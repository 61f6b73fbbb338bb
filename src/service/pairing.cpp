#include "pairing.h"

#include "pins.h"
#include "requestmembers.h"
#include "waiters.h"

#include <chrono>

namespace velmora::service::pairing {

namespace {

// A device's cookie lasts as long as browsers keep one (400 days); every look at "/pair"
// renews it, so a phone in use stays paired until it is revoked.
constexpr long deviceCookieAge = 400L * 24 * 3600;

long codeAge() {
    return long(std::chrono::duration_cast<std::chrono::seconds>(devices::codeLifetime).count());
}

json::Value waiterValue(const std::optional<signin::Waiter>& waiter) {
    if (!waiter)
        return nullptr;
    return json::Value{{"ID", waiter->id}, {"Oficianti", waiter->name.toStdString()}};
}

void setDeviceCookie(Exchange& x, std::string_view token) {
    x.response.set("Set-Cookie",
                   cookieHeader(deviceCookie, token, "/", deviceCookieAge, x.options.tls));
}

void sendPaired(Exchange& x, const QString& name, const std::optional<signin::Waiter>& waiter) {
    x.sendValue({{"state", "paired"}, {"device", name.toStdString()}, {"waiter", waiterValue(waiter)}});
}

void sendWaiting(Exchange& x, const QString& code, qint64 expires) {
    const qint64 left = std::max<qint64>(0, expires - QDateTime::currentSecsSinceEpoch());
    x.sendValue({{"state", "waiting"}, {"code", code.toStdString()}, {"expiresIn", left}});
}

void startPairing(Exchange& x) {
    const std::string_view agent = x.request.header("User-Agent");
    const QString browser = QString::fromUtf8(agent.data(), qsizetype(agent.size()));
    const QString address = QString::fromStdString(x.request.peer);
    devices::Pairing p;
    try {
        // Not on the writer: it reads first, so that a flood past the limits writes nothing.
        p = devices::startPairing(x.db(), address, browser);
    } catch (const devices::Busy& e) {
        throw Refused(503, e.message(), 60);
    }
    x.response.set("Set-Cookie", cookieHeader(pairingCookie, p.secret.toStdString(), "/pair",
                                              codeAge(), x.options.tls));
    sendWaiting(x, p.code, p.expires);
}

} // namespace

void pair(Exchange& x) {
    if (x.method != Method::Get && x.method != Method::Post)
        return x.sendBadRequest();
    x.client = identify(x);
    if (x.client.trusted())
        return x.sendValue({{"state", "trusted"}});
    if (x.client.paired()) {
        setDeviceCookie(x, cookie(x.request, deviceCookie));
        return sendPaired(x, x.client.device.name, x.client.device.waiter);
    }
    if (x.method == Method::Post)
        return startPairing(x);
    const std::string_view secret = cookie(x.request, pairingCookie);
    if (secret.empty() || !x.options.database)
        return x.sendValue({{"state", "none"}});
    // Not on the writer: most looks only read (the code still waits).
    const devices::Collected c =
        devices::collect(x.db(), QByteArray(secret.data(), qsizetype(secret.size())));
    switch (c.state) {
    case devices::Collected::State::Unknown:
        return x.sendValue({{"state", "none"}});
    case devices::Collected::State::Waiting:
        return sendWaiting(x, c.code, c.expires);
    case devices::Collected::State::Approved:
        break;
    }
    setDeviceCookie(x, c.token.toStdString());
    x.response.headers.insert("Set-Cookie",
                              cookieHeader(pairingCookie, "", "/pair", 0, x.options.tls));
    sendPaired(x, c.name, std::nullopt);
}

void login(Exchange& x) {
    if (x.method == Method::Get) {
        json::Value list = json::Value::array();
        db::Db& db = x.db();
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
    if (!x.client.paired())
        return x.sendStatusPage(400, QStringLiteral("ამ მოწყობილობას შესვლა არ სჭირდება."));
    const json::Value body = members::parse(x.request.body);
    if (!body.is_object())
        throw Error(QStringLiteral("მოთხოვნის შიგთავსი JSON ობიექტი არ არის."));
    const int waiterId = members::integer(body, "ID");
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
        x.response.set("Retry-After", std::to_string(r.secondsLeft));
        return;
    case signin::Result::Kind::NoSuchWaiter:
        return x.sendValue({{"error", r.message.toStdString()}}, 403);
    }
}

void logout(Exchange& x) {
    if (x.method != Method::Post)
        return x.sendBadRequest();
    if (x.client.paired())
        x.writing([&](db::Db& db) {
            signin::signOut(db, x.client.device.id);
            return 0;
        });
    x.sendValue(json::Value::object());
}

} // namespace velmora::service::pairing
