// The PC's own addresses.
#pragma once

#include <string>

namespace velmora::platform {

// The first non-loopback IPv4 address of the system's interface list, in
// the system's order, or "unable to determine".
std::string getLocalIP();

}  // namespace velmora::platform
