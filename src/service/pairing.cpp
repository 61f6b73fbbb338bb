#include "pairing.h"

#include "login.h"

#include <chrono>

namespace velmora::service::pairing {

namespace {

// A device's cookie lasts as long as browsers keep one (400 days); every look at "/pair"
// renews it, so a phone in use stays paired until it is revoked.
constexpr long deviceCookieAge = 400L * 24 * 3600;

long codeAge() {
    return long(std::chrono::duration_cast<std::chrono::seconds>(devices::codeLifetime).count());
}

void setDeviceCookie(Exchange& x, std::string_view token) {
    x.response.set("Set-Cookie",
                   cookieHeader(deviceCookie, token, "/", deviceCookieAge, x.options.tls));
}

void sendPaired(Exchange& x, const QString& name, const std::optional<signin::Waiter>& waiter) {
    x.sendValue({{"state", "paired"},
                 {"device", name.toStdString()},
                 {"waiter", login::waiterValue(waiter)}});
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

} // namespace velmora::service::pairing
