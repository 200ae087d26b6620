// The system's serial ports: their names and, on Linux, what USB adapter
// stands behind each one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velmora::platform {

// The lower-case name of the system the service is built for.
#if defined(_WIN32)
inline constexpr const char* osName = "windows";
#elif defined(__APPLE__)
inline constexpr const char* osName = "darwin";
#elif defined(__linux__)
inline constexpr const char* osName = "linux";
#else
inline constexpr const char* osName = "unknown";
#endif

inline constexpr const char* errEnumeratingPorts = "Could not enumerate serial ports";

// Every serial port of the system: "COM3" on Windows, device paths such as
// "/dev/ttyUSB0" on Linux. No port at all is an empty list, not an error; a
// listing that can't be read fails with "Could not enumerate serial ports".
Result<std::vector<std::string>> listSerialPorts();

// Linux: port path -> "maker product (vid:pid)" for USB-serial adapters,
// read from sysfs; ports that are not USB devices have no entry. Windows
// describes its ports through Plug-and-Play instead, so there this is empty.
std::map<std::string, std::string> usbPortDescriptions();

}  // namespace velmora::platform
