// The PC's own addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The first non-loopback IPv4 address of the system's interface list, in
// the system's order, or "unable to determine".
std::string getLocalIp();

// The local address the system would send from towards `host` (a name or
// a literal address) and `port`: IPv4 dotted, IPv6 in brackets without a
// zone, an IPv4-mapped address in its IPv4 form. Nothing is sent: a UDP
// socket connected to each resolved address in turn only picks the route.
// None when the host does not resolve, no route connects, or the address
// is a loopback address.
std::optional<std::string> localAddressToward(std::string_view host, std::string_view port);

// Whether `host` is a literal address in the loopback range: 127.0.0.0/8
// (dotted decimal, four parts, no leading zeros), ::1, or an IPv4-mapped
// address in 127.0.0.0/8. Host names are not literal addresses.
bool isLoopbackAddress(std::string_view host);

}  // namespace velmora::platform
