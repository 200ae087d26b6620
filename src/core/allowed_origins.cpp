#include "core/allowed_origins.hpp"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "base/hex.hpp"
#include "base/text.hpp"

namespace velmora {
namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isAsciiDigit);
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// 1 to 65535; leading zeros are read as browsers read them.
std::optional<unsigned> readPort(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  unsigned port = 0;
  for (char c : text) {
    port = port * 10 + unsigned(c - '0');
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  return port;
}

// Four decimal parts of 0 to 255. A leading zero is refused: browsers read
// such a part as octal, so the origin they send would differ.
bool isDottedQuad(std::string_view host) {
  auto parts = splitAt(host, '.');
  return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](std::string_view p) {
           return allDigits(p) && p.size() <= 3 && (p.size() == 1 || p[0] != '0') &&
                  std::stoi(std::string(p)) <= 255;
         });
}

// Labels of letters, digits, '-' and '_', 1 to 63 characters each, joined
// by dots. A name whose last label is a number is an IPv4 address to a
// browser, so it must be one.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  auto labels = splitAt(host, '.');
  if (allDigits(labels.back())) return isDottedQuad(host);
  return std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
    return !label.empty() && label.size() <= 63 &&
           std::all_of(label.begin(), label.end(), [](char c) {
             return isAsciiDigit(c) || isAsciiLetter(c) || c == '-' || c == '_';
           });
  });
}

// An IPv6 address as browsers write it in an origin: eight groups in lower
// case hex without leading zeros, the first longest run of two or more
// zero groups written "::", never a dotted IPv4 tail.
std::optional<std::string> browserIpv6(std::string_view text) {
  if (text.find('%') != std::string_view::npos) return std::nullopt;  // no zone in a URL
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address_v6(std::string(text), ec);
  if (ec) return std::nullopt;
  auto bytes = address.to_bytes();
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
  std::size_t runStart = 8, runLength = 0;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > runLength && j - i >= 2) {
      runStart = i;
      runLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == runStart) {
      out += "::";
      i += runLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::string group;
    for (unsigned v = groups[i]; v != 0 || group.empty(); v >>= 4)
      group.insert(group.begin(), lowerHexDigits[v & 0xF]);
    out += group;
  }
  return out;
}

// The origin in the form browsers send it (lower-case scheme and host, no
// default port), or none when `text` is not an origin.
std::optional<std::string> browserOrigin(std::string_view text) {
  std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string scheme = toLowerAscii(text.substr(0, separator));
  unsigned defaultPort = 0;
  if (scheme == "http")
    defaultPort = 80;
  else if (scheme == "https")
    defaultPort = 443;
  else
    return std::nullopt;
  std::string_view rest = text.substr(separator + 3);
  std::string host;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto address = browserIpv6(rest.substr(1, close - 1));
    if (!address) return std::nullopt;
    host = "[" + *address + "]";
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
  } else {
    std::string_view name = rest.substr(0, rest.find(':'));
    if (!isHostName(name)) return std::nullopt;
    host = toLowerAscii(name);
    rest = rest.substr(name.size());
  }
  std::string origin = scheme + "://" + host;
  if (!rest.empty()) {
    auto port = readPort(rest.substr(1));
    if (!port) return std::nullopt;
    if (*port != defaultPort) origin += ":" + std::to_string(*port);
  }
  return origin;
}

}  // namespace

Result<AllowedOrigins> AllowedOrigins::parse(std::string_view list) {
  AllowedOrigins allowed;
  if (trimSpace(list).empty()) return {allowed, {}};
  auto entries = splitAt(list, ',');
  for (std::string_view raw : entries) {
    std::string entry = trimSpace(raw);
    if (entry.empty())
      return {{}, Error("empty entry (a doubled, leading or trailing comma) in " + quote(list))};
    if (entry == "*") {
      if (entries.size() > 1)
        return {{}, Error("\"*\" (any origin) cannot be combined with other entries")};
      allowed.any_ = true;
      continue;
    }
    auto origin = browserOrigin(entry);
    if (!origin) return {{}, Error(quote(entry) + " is not an origin (scheme://host[:port])")};
    allowed.origins_.push_back(std::move(*origin));
  }
  return {allowed, {}};
}

bool AllowedOrigins::allows(std::string_view origin) const {
  if (any_) return true;
  auto sent = browserOrigin(origin);
  return sent && std::find(origins_.begin(), origins_.end(), *sent) != origins_.end();
}

std::string AllowedOrigins::describe() const {
  if (any_) return "*";
  std::string out;
  for (const auto& origin : origins_) {
    if (!out.empty()) out += ", ";
    out += origin;
  }
  return out;
}

}  // namespace velmora
