// Port names: their natural order (COM2 before COM10) and the USB hint in a
// device path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct PortNameParts {
  std::string prefix;        // everything before the trailing digits, lower-cased
  std::int64_t number = -1;  // the trailing digits; -1 when none or too large
};

PortNameParts splitPortName(std::string_view name);

// Natural order: prefix by bytes, then number, then the whole name by bytes.
void sortPorts(std::vector<std::string>& ports);

// True when the lower-cased name contains "usb" or "acm".
bool isUSBPath(std::string_view port);

}  // namespace velmora
