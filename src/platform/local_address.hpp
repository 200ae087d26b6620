// The PC's own name and addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The addresses of the system's interfaces that other devices on the
// network may reach this PC at: every non-loopback IPv4 address in the
// system's order (an IPv4-mapped IPv6 address in its IPv4 form), then every
// IPv6 address that is neither loopback, unspecified nor link-local, in
// brackets; each once.
std::vector<std::string> lanAddresses();

// The first IPv4 address of lanAddresses(), or "unable to determine".
std::string getLocalIp();

// The PC's name (the host name; on Windows the computer's DNS host name),
// or "" when the system gives none.
std::string computerName();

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
