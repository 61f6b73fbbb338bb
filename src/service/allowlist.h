#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <string>
#include <variant>
#include <vector>

namespace velmora::service {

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
