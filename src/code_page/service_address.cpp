#include "code_page/service_address.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <optional>

#include "base/host_port.hpp"
#include "base/text.hpp"
#include "core/service_info.hpp"

namespace velmora {
namespace {

namespace ip = boost::asio::ip;

// Dotted decimal with exactly four parts of 0-255 and no leading zeros.
std::optional<ip::address_v4> parseIPv4(std::string_view text) {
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
  if (auto v4 = parseIPv4(text)) return ip::address(*v4);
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

// The local address the system would send from towards `host:port`, found
// by connecting a UDP socket (which sends nothing) to each resolved address
// until one connects.
std::optional<ip::address> localAddressToward(std::string_view host, std::string_view port) {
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
    if (!ec) return local.address();
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> normalizeServiceAddress(std::string_view text) {
  if (text.find_first_of("/@?#| ") != std::string_view::npos)
    return {{}, Error("Velmora address must be ip[:port], got " + quote(text))};
  if (splitHostPort(text)) return {std::string(text), {}};
  std::string withPort = withDefaultPort(text, listenPortText());
  if (withPort.empty()) return {{}, Error("Velmora address must be ip[:port]")};
  return {withPort, {}};
}

std::string detectServiceAddress(const Request& request, std::string_view cameraAddress) {
  std::string pageHost = request.headers.get("Host");
  hostPort page;
  if (splitHostPort(pageHost, &page) && !isLoopbackHost(page.host)) return pageHost;

  hostPort camera;
  if (splitHostPort(cameraAddress, &camera)) {
    auto local = localAddressToward(camera.host, camera.port);
    if (local && !isLoopback(*local)) return addressText(*local) + ":" + listenPortText();
  }
  return "localhost:" + listenPortText();
}

bool isLoopbackHost(std::string_view host) {
  if (toLowerAscii(host) == "localhost") return true;
  auto address = parseLiteralAddress(host);
  return address && isLoopback(*address);
}

}  // namespace velmora
