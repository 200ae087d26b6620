// The parts of the local address facility that Asio gives alike on every
// platform: address literals and the route towards a host.
#include "platform/local_address.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>

#include "platform/interface_addresses.hpp"

namespace velmora::platform {
namespace {

namespace ip = boost::asio::ip;

// Dotted decimal with exactly four parts of 0-255 and no leading zeros.
std::optional<ip::address_v4> parseIpv4(std::string_view text) {
  ip::address_v4::bytes_type bytes{};
  std::size_t part = 0;
  while (part < 4) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
      value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0'))
      return std::nullopt;
    bytes[part++] = static_cast<unsigned char>(value);
    text.remove_prefix(digits);
    if (part < 4) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return ip::address_v4(bytes);
}

std::optional<ip::address> parseLiteralAddress(std::string_view text) {
  if (auto v4 = parseIpv4(text)) return ip::address(*v4);
  if (text.find(':') == std::string_view::npos || text.find('%') != std::string_view::npos)
    return std::nullopt;
  boost::system::error_code ec;
  auto v6 = ip::make_address_v6(std::string(text), ec);
  if (ec) return std::nullopt;
  return ip::address(v6);
}

bool isLoopback(const ip::address& address) {
  if (address.is_v4()) return address.to_v4().is_loopback();
  auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

// The address as text without a zone; an IPv4-mapped address in its IPv4 form.
std::string addressText(const ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_string();
  auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).to_string();
  return "[" + ip::address_v6(v6.to_bytes()).to_string() + "]";
}

}  // namespace

std::vector<std::string> lanAddresses() {
  std::vector<std::string> v4, v6;
  for (const auto& address : interfaceAddresses()) {
    if (address.is_unspecified() || isLoopback(address)) continue;
    bool four = address.is_v4() || address.to_v6().is_v4_mapped();
    if (!four && address.to_v6().is_link_local()) continue;
    auto& list = four ? v4 : v6;
    std::string text = addressText(address);
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::string getLocalIp() {
  for (const auto& address : lanAddresses()) {
    if (!address.starts_with("[")) return address;
  }
  return "unable to determine";
}

std::optional<std::string> localAddressToward(std::string_view host, std::string_view port) {
  boost::asio::io_context io;
  ip::udp::resolver resolver(io);
  boost::system::error_code ec;
  auto endpoints = resolver.resolve(std::string(host), port.empty() ? "0" : std::string(port),
                                    ip::udp::resolver::flags(), ec);
  if (ec) return std::nullopt;
  for (const auto& entry : endpoints) {
    ip::udp::socket socket(io);
    socket.open(entry.endpoint().protocol(), ec);
    if (ec) continue;
    socket.connect(entry.endpoint(), ec);
    if (ec) continue;
    auto local = socket.local_endpoint(ec);
    if (ec) continue;
    if (isLoopback(local.address())) return std::nullopt;
    return addressText(local.address());
  }
  return std::nullopt;
}

bool isLoopbackAddress(std::string_view host) {
  auto address = parseLiteralAddress(host);
  return address && isLoopback(*address);
}

}  // namespace velmora::platform
