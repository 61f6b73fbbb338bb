#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::service {

// Whether a client address is this machine's own: 127.0.0.1 or ::1 (an IPv4 client of a socket
// listening on IPv6 comes as ::ffff:127.0.0.1). The one loopback rule of the service.
bool isLoopback(const boost::asio::ip::address& peer);
// The same for an address as text (Request::peer); false for text that is no address.
bool isLoopback(std::string_view peer);

// The client addresses the service talks to: networks written as CIDR ("192.168.1.0/24",
// "fd00::/8"; an address alone is that one address). Empty: every address. This machine's
// own address (127.0.0.1, ::1) is always let in.
class AllowList {
public:
    // Parses "CIDR[,CIDR...]"; throws velmora::Error naming the first element that is no
    // network. Blank text gives the empty list.
    static AllowList parse(const std::string& text);

    bool allows(const boost::asio::ip::address& peer) const;
    bool empty() const { return networks_.empty(); }
    // The list as it was given, normalised ("192.168.1.0/24,10.0.0.7/32").
    std::string text() const;

private:
    std::vector<std::variant<boost::asio::ip::network_v4, boost::asio::ip::network_v6>> networks_;
};

} // namespace velmora::service
