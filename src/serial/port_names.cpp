#include "serial/port_names.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "base/text.hpp"

namespace velmora {

PortNameParts splitPortName(std::string_view name) {
  std::size_t digitsStart = name.size();
  while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') {
    --digitsStart;
  }
  PortNameParts parts{toLowerAscii(name.substr(0, digitsStart)), -1};
  if (digitsStart == name.size()) return parts;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : name.substr(digitsStart)) {
    int digit = c - '0';
    if (value > (max - digit) / 10) return parts;  // too large: no number
    value = value * 10 + digit;
  }
  parts.number = value;
  return parts;
}

void sortPorts(std::vector<std::string>& ports) {
  struct Keyed {
    PortNameParts parts;
    std::string name;
  };
  std::vector<Keyed> items;
  items.reserve(ports.size());
  for (auto& port : ports) items.push_back({splitPortName(port), std::move(port)});
  std::sort(items.begin(), items.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.parts.prefix, a.parts.number, a.name) <
           std::tie(b.parts.prefix, b.parts.number, b.name);
  });
  for (std::size_t i = 0; i < items.size(); ++i) ports[i] = std::move(items[i].name);
}

bool isUSBPath(std::string_view port) {
  std::string lower = toLowerAscii(port);
  return lower.find("usb") != std::string::npos || lower.find("acm") != std::string::npos;
}

}  // namespace velmora
