/*
 * Decides who sent a request and which writes that client may make. The address is judged first;
 * only when it earns no trust is the device cookie looked up in the database. The resulting client
 * is then passed to the rule functions, which return quietly or throw a refusal. The cookie and
 * origin helpers work on the request's headers alone.
 */
#include "clients.h"

#include "exchange.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>

namespace velmora::service {

bool trustedAddress(const Request& request, const ServiceOptions& options) {
    // Asked for every request a reading thread may answer from memory: the address is read
    // once.
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(request.peer, ec);
    if (ec)
        return false;
    // Loopback is settled by its own option alone, even if the device list names it too.
    if (isLoopback(address))
        return options.trustLoopback;
    // An empty AllowList allows every address, so without the first test a service given no device
    // networks would trust everyone.
    return !options.devices.empty() && options.devices.allows(address);
}

Client identify(const Exchange& x) {
    Client client;
    if (trustedAddress(x.request, x.options)) {
        client.kind = Client::Kind::Trusted;
        return client;
    }
    const std::string_view token = cookie(x.request, deviceCookie);
    // Without a token or a database the client stays Unknown, and no query is made.
    if (token.empty() || !x.options.database)
        return client;
    db::Db& db = x.db();
    if (std::optional<devices::Device> device =
            devices::byToken(db, QByteArray(token.data(), qsizetype(token.size())))) {
        client.kind = Client::Kind::Paired;
        client.device = std::move(*device);
    }
    return client;
}

std::string_view cookie(const Request& request, std::string_view name) {
    for (const auto& field : request.headers) {
        if (!boost::beast::iequals(field.name_string(), "Cookie"))
            continue;
        for (std::string_view pair : listElements(field.value(), ';')) {
            const std::size_t eq = pair.find('=');
            // The split is at the first '=', so a value may contain more of them. Cookie names are
            // compared with case, unlike the header name. The view returned points into the
            // request's headers and must not outlive them.
            if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name)
                return trimmed(pair.substr(eq + 1));
        }
    }
    return {};
}

std::string cookieHeader(std::string_view name, std::string_view value, std::string_view path,
                         long maxAge, bool tls) {
    std::string header;
    header.append(name).append("=").append(value);
    header.append("; Path=").append(path);
    // A `maxAge` of 0 makes the browser drop the cookie.
    header.append("; Max-Age=").append(std::to_string(maxAge));
    header.append("; HttpOnly; SameSite=Strict");
    if (tls)
        header.append("; Secure");
    return header;
}

bool fromOwnOrigin(const Request& request, bool tls) {
    if (!request.hasHeader("Origin"))
        return true;
    const std::string_view origin = trimmed(request.header("Origin"));
    const std::string_view scheme = tls ? "https://" : "http://";
    const std::string_view host = trimmed(request.header("Host"));
    return !host.empty() && origin.size() == scheme.size() + host.size() &&
           boost::beast::iequals(origin.substr(0, scheme.size()), scheme) &&
           boost::beast::iequals(origin.substr(scheme.size()), host);
}

QString unpairedMessage() {
    return QStringLiteral("ეს მოწყობილობა რესტორანთან დაწყვილებული არ არის. გახსენით "
                          "მიმტანის აპლიკაცია და სთხოვეთ სალაროს, დაადასტუროს ეკრანზე "
                          "ნაჩვენები კოდი.");
}

void requireWaiter(const Client& client) {
    // Only paired clients are held to this rule; an unknown client passes too, so callers must
    // have turned it away earlier.
    if (client.paired() && !client.device.waiter)
        throw Refused(403, signin::notSignedInMessage());
}

void mayOpenTableAs(const Client& client, const QString& oficiant) {
    if (!client.paired())
        return;
    // Must come before the name check, which dereferences the optional waiter.
    requireWaiter(client);
    if (client.device.waiter->name != oficiant)
        throw Refused(403, signin::onlyYourNameMessage());
}

void mayServeTable(db::Db& db, const Client& client, const QString& holder) {
    if (!client.paired())
        return;
    requireWaiter(client);
    if (!signin::mayServe(db, client.device.waiter, holder))
        throw Refused(403, signin::notYoursMessage(holder));
}

} // namespace velmora::service
