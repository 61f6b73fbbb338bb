/*
 * Turns a comma-separated list of networks into typed IPv4 and IPv6 entries and tests client
 * addresses against them. Parsing stores each network in canonical form, with its host bits
 * cleared, and both the matching and the text output build on that. Peers are reduced from
 * IPv4-mapped form before they are compared.
 */
#include "allowlist.h"

#include "db/error.h"
#include "message.h"

#include <QString>

namespace velmora::service {

namespace asio = boost::asio;

AllowList AllowList::parse(const std::string& text) {
    AllowList list;
    for (const std::string_view element : listElements(text)) {
        // An address alone is the network of that one address.
        std::string network(element);
        boost::system::error_code ec;
        if (network.find('/') == std::string::npos) {
            const asio::ip::address address = asio::ip::make_address(network, ec);
            if (!ec)
                network += address.is_v4() ? "/32" : "/128";
        }
        if (!ec) {
            const asio::ip::network_v4 v4 = asio::ip::make_network_v4(network, ec);
            if (!ec) {
                list.networks_.emplace_back(v4.canonical());
                continue;
            }
            const asio::ip::network_v6 v6 = asio::ip::make_network_v6(network, ec);
            if (!ec) {
                list.networks_.emplace_back(v6.canonical());
                continue;
            }
        }
        throw Error(QStringLiteral("'%1' is not a network (write it as 192.168.1.0/24).")
                        .arg(QString::fromUtf8(element.data(), qsizetype(element.size()))));
    }
    return list;
}

namespace {

// An IPv4 client of a socket listening on IPv6 comes as ::ffff:a.b.c.d.
asio::ip::address unmapped(const asio::ip::address& peer) {
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    return peer;
}

} // namespace

bool isLoopback(const asio::ip::address& peer) {
    const asio::ip::address a = unmapped(peer);
    return a == asio::ip::address_v4::loopback() || a == asio::ip::address_v6::loopback();
}

bool isLoopback(std::string_view peer) {
    boost::system::error_code ec;
    const asio::ip::address a = asio::ip::make_address(peer, ec);
    return !ec && isLoopback(a);
}

bool AllowList::allows(const asio::ip::address& peer) const {
    if (networks_.empty())
        return true;
    const asio::ip::address a = unmapped(peer);
    // This machine's own address (the desk's browser, ./run) is always let in.
    if (isLoopback(a))
        return true;
    for (const auto& n : networks_) {
        if (const auto* v4 = std::get_if<asio::ip::network_v4>(&n)) {
            if (a.is_v4() &&
                asio::ip::make_network_v4(a.to_v4(), v4->prefix_length()).canonical() == *v4)
                return true;
        } else if (const auto* v6 = std::get_if<asio::ip::network_v6>(&n)) {
            if (a.is_v6() &&
                asio::ip::make_network_v6(a.to_v6(), v6->prefix_length()).canonical() == *v6)
                return true;
        }
    }
    return false;
}

std::string AllowList::text() const {
    std::string out;
    for (const auto& n : networks_) {
        if (!out.empty())
            out += ',';
        out += std::visit([](const auto& net) { return net.to_string(); }, n);
    }
    return out;
}

} // namespace velmora::service
