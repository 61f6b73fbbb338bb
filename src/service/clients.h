// Who sends a request, and what that client may do.
#pragma once

#include "db/error.h"
#include "devices.h"
#include "signin.h"

#include <optional>
#include <string_view>

namespace velmora::service {

struct Exchange;
struct Request;
struct ServiceOptions;

// The names of the cookies the service sets.
inline constexpr std::string_view deviceCookie = "velmora_device";
inline constexpr std::string_view pairingCookie = "velmora_pairing";

// A request's client:
// - Trusted: this machine (unless the service was told not to trust it, for tests) or an
//   address named with --devices: the hand-helds of the restaurant's own network, which
//   speak the devices' protocol as it always was and pair with nothing.
// - Paired: a browser whose device cookie names a paired device (devices.h); it acts in the
//   name of the waiter signed in on it (signin.h).
// - Unknown: anyone else (a guest's phone on the restaurant's Wi-Fi). The JSON routes and
//   the event stream refuse it (401) before anything is read or written.
struct Client {
    enum class Kind { Trusted, Paired, Unknown };
    Kind kind = Kind::Unknown;
    devices::Device device; // when Paired: with the waiter signed in on it

    bool trusted() const { return kind == Kind::Trusted; }
    bool paired() const { return kind == Kind::Paired; }
    bool known() const { return kind != Kind::Unknown; }
};

// Whether the address alone makes a request's client trusted.
bool trustedAddress(const Request& request, const ServiceOptions& options);
// The client of a request: its address, else its device cookie (one read of the device and
// the waiter signed in on it).
Client identify(const Exchange& x);

// The first cookie of that name the request carries; empty when none.
std::string_view cookie(const Request& request, std::string_view name);
// A Set-Cookie value: HttpOnly, SameSite=Strict, Secure over TLS.
std::string cookieHeader(std::string_view name, std::string_view value, std::string_view path,
                         long maxAge, bool tls);

// Whether a request that writes comes from the service's own pages: no Origin header (a
// hand-held device, a command-line client), or the origin of the Host it was sent to.
bool fromOwnOrigin(const Request& request, bool tls);

// A request the client may not make: its status (401, 403, 429) and Georgian message.
class Refused : public Error {
public:
    Refused(int status, const QString& message, int retryAfter = 0)
        : Error(message), status_(status), retryAfter_(retryAfter) {}
    int status() const { return status_; }
    int retryAfter() const { return retryAfter_; }

private:
    int status_;
    int retryAfter_;
};

// What an unknown client is told on the routes it may not use.
QString unpairedMessage();

// The rules of a paired device's writes (trusted clients pass them all). Each throws
// Refused(403) when the client may not:
// - write anything without a waiter signed in;
void requireWaiter(const Client& client);
// - open a table in another waiter's name;
void mayOpenTableAs(const Client& client, const QString& oficiant);
// - act on a table held by a waiter with a PIN other than its own.
void mayServeTable(db::Db& db, const Client& client, const QString& holder);

} // namespace velmora::service
