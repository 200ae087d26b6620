// The service address put in front of a camera code: where phones reach
// this PC's Velmora.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/http.hpp"

namespace velmora {

// A typed (and trimmed) service address: refused with "/", "@", "?", "#",
// "|" or a blank in it; port 8080 added when it has none.
Result<std::string> normalizeServiceAddress(std::string_view text);

// The address the browser used to open the page when it names a port and
// not this machine's loopback; otherwise this machine's address towards
// the camera with port 8080; otherwise "localhost:8080". Never fails.
std::string detectServiceAddress(const Request& request, std::string_view cameraAddress);

// "localhost" in any case, or a literal address in 127.0.0.0/8, ::1 or an
// IPv4-mapped loopback address. Host names other than localhost are not.
bool isLoopbackHost(std::string_view host);

}  // namespace velmora
