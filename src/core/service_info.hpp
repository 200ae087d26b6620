// Fixed values of the service.
#pragma once

#include <string>

namespace velmora {

inline constexpr const char* serviceVersion = "2.0.0";
// The TCP port the service listens on, on all interfaces.
inline constexpr unsigned short listenPort = 8080;

// The port as the text that follows a host ("8080").
inline std::string listenPortText() { return std::to_string(listenPort); }

}  // namespace velmora
