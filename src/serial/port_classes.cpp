#include "serial/port_classes.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/text.hpp"
#include "serial/port_names.hpp"

namespace fs = std::filesystem;

namespace velmora {
namespace {

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (wildcardMatch(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty() || (pattern[0] != '?' && pattern[0] != name[0])) return false;
  return wildcardMatch(pattern.substr(1), name.substr(1));
}

PortClasses classifyByDescription(const std::vector<std::string>& allPorts,
                                  const DescriptionTable& devices) {
  PortClasses classes;
  if (devices.empty()) return classes;
  for (const auto& port : allPorts) {
    auto description = deviceFor(devices, port);
    if (!description) continue;
    bool usb = toLowerAscii(*description).find("usb") != std::string::npos;
    (usb ? classes.usb : classes.rs232).push_back(port);
  }
  return classes;
}

// USB by path: listed names that look like USB adapters, plus device files
// of USB adapters found on disk even when the listing missed them.
PortClasses classifyByPath(std::string_view osName, const std::vector<std::string>& allPorts) {
  PortClasses classes;
  std::set<std::string> taken;
  auto takeUsb = [&](const std::string& port) {
    if (!port.empty() && taken.insert(port).second) classes.usb.push_back(port);
  };
  for (const auto& port : allPorts) {
    if (isUSBPath(port)) takeUsb(port);
  }
  for (const auto& pattern : usbGlobPatterns(osName)) {
    for (const auto& match : expandFilePattern(pattern)) takeUsb(match);
  }
  for (const auto& port : allPorts) {
    if (!taken.count(port)) classes.rs232.push_back(port);
  }
  return classes;
}

}  // namespace

PortClasses classifyPorts(std::string_view osName, const std::vector<std::string>& allPorts,
                          const DescriptionTable& devices) {
  PortClasses classes = osName == "windows" ? classifyByDescription(allPorts, devices)
                                            : classifyByPath(osName, allPorts);
  sortPorts(classes.usb);
  sortPorts(classes.rs232);
  return classes;
}

std::vector<std::string> usbGlobPatterns(std::string_view osName) {
  if (osName == "linux") return {"/dev/ttyUSB*", "/dev/ttyACM*"};
  if (osName == "darwin") return {"/dev/cu.usb*", "/dev/tty.usb*"};
  return {};
}

std::optional<std::string> deviceFor(const DescriptionTable& devices, std::string_view port) {
  if (auto it = devices.find(std::string(port)); it != devices.end()) return it->second;
  if (auto it = devices.find(toUpperAscii(port)); it != devices.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> expandFilePattern(const std::string& pattern) {
  fs::path full(pattern);
  std::string namePattern = full.filename().string();
  fs::path dir = full.parent_path();
  std::vector<std::string> matches;
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (wildcardMatch(namePattern, name)) matches.push_back((dir / name).string());
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace velmora
