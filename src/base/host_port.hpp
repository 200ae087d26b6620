// The purely syntactic host-and-port split that camera and service
// addresses share.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct HostPort {
  std::string_view host;  // without brackets
  std::string_view port;  // everything after the last colon, may be empty
};

// Splits "host:port" or "[v6]:port". Fails (false) without a colon, with a
// colon in an unbracketed host, or with stray or misplaced brackets. Neither
// part is checked further: host names pass, and the port may be anything.
bool splitHostPort(std::string_view text, HostPort* parts = nullptr);

// Adds `defaultPort` to an address without one: "a" -> "a:554",
// "fe80::1" -> "[fe80::1]:554". Returns an empty text when even that does
// not split.
std::string withDefaultPort(std::string_view text, std::string_view defaultPort);

}  // namespace velmora
