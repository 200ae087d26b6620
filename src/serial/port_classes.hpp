// Which ports are USB-serial adapters and which RS-232 ports: by device
// description on Windows, by device path elsewhere.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Port name -> full device description.
using DescriptionTable = std::map<std::string, std::string>;

struct PortClasses {
  std::vector<std::string> usb;    // natural order
  std::vector<std::string> rs232;  // natural order
};

PortClasses classifyPorts(std::string_view osName, const std::vector<std::string>& allPorts,
                          const DescriptionTable& devices);

// File-name patterns of USB-serial device paths on systems that classify by
// path ("/dev/ttyUSB*", ...).
std::vector<std::string> usbGlobPatterns(std::string_view osName);

// The description stored under the name as written, else under the
// upper-cased name.
std::optional<std::string> deviceFor(const DescriptionTable& devices, std::string_view port);

// The existing files matching a pattern whose last part may hold "*" and
// "?", in lexical order; none when the folder can't be read.
std::vector<std::string> expandFilePattern(const std::string& pattern);

}  // namespace velmora
