// The Linux port listing and USB descriptions, read from a sysfs tty class
// folder (normally /sys/class/tty). Split out so tests can hand in a tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velmora::platform {

// "/dev/<name>" for each entry of `ttyClassDir` that is a real serial port,
// sorted by name.
Result<std::vector<std::string>> listSerialPortsIn(const std::filesystem::path& ttyClassDir);

// "/dev/<name>" -> "maker product (vid:pid)" for entries that sit on a USB
// device.
std::map<std::string, std::string> usbPortDescriptionsIn(const std::filesystem::path& ttyClassDir);

}  // namespace velmora::platform
