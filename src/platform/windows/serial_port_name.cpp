#include "platform/windows/serial_port_name.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/serial_ports.hpp"

namespace velmora::platform {

bool isComPortName(std::string_view name) {
  if (name.size() < 4 || toUpperAscii(name.substr(0, 3)) != "COM") return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isSerialPortName(std::string_view name, const std::vector<std::string>& listedPorts) {
  if (isComPortName(name)) return true;
  const std::string wanted = toLowerAscii(name);
  return std::any_of(listedPorts.begin(), listedPorts.end(),
                     [&](const std::string& port) { return toLowerAscii(port) == wanted; });
}

bool isOpenableSerialPortName(const std::string& name) {
  if (isComPortName(name)) return true;
  auto listed = listSerialPorts();
  return !listed.err && isSerialPortName(name, listed.value);
}

}  // namespace velmora::platform
