#include "allowlist.h"

#include "db/error.h"
#include "message.h"

#include <QString>

namespace velmora::service {

namespace asio = boost::asio;

AllowList AllowList::parse(const std::string& text) {
    AllowList list;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string element(trimmed(std::string_view(text).substr(
            start, comma == std::string::npos ? comma : comma - start)));
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (element.empty())
            continue;
        boost::system::error_code ec;
        const std::size_t slash = element.find('/');
        const asio::ip::address address = asio::ip::make_address(element.substr(0, slash), ec);
        unsigned long prefix = 0;
        bool prefixOk = true;
        if (!ec && slash != std::string::npos) {
            const std::string digits = element.substr(slash + 1);
            prefixOk = !digits.empty() && digits.size() <= 3 &&
                       digits.find_first_not_of("0123456789") == std::string::npos;
            if (prefixOk)
                prefix = std::stoul(digits);
        }
        if (!ec && prefixOk && address.is_v4()) {
            const unsigned long bits = slash == std::string::npos ? 32 : prefix;
            if (bits <= 32) {
                list.networks_.emplace_back(
                    asio::ip::make_network_v4(address.to_v4(), unsigned(bits)).canonical());
                continue;
            }
        } else if (!ec && prefixOk && address.is_v6()) {
            const unsigned long bits = slash == std::string::npos ? 128 : prefix;
            if (bits <= 128) {
                list.networks_.emplace_back(
                    asio::ip::make_network_v6(address.to_v6(), unsigned(bits)).canonical());
                continue;
            }
        }
        throw Error(QStringLiteral("'%1' is not a network (write it as 192.168.1.0/24).")
                        .arg(QString::fromStdString(element)));
    }
    return list;
}

bool AllowList::allows(const asio::ip::address& peer) const {
    if (networks_.empty())
        return true;
    asio::ip::address a = peer;
    // An IPv4 client of a socket listening on IPv6 comes as ::ffff:a.b.c.d.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    // This machine's own address (the desk's browser, ./run) is always let in.
    if (a == asio::ip::address_v4::loopback() || a == asio::ip::address_v6::loopback())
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
