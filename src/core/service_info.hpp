// Fixed values of the service.
#pragma once

#include <chrono>

namespace velmora {

inline constexpr const char* serviceVersion = "2.0.0";
inline constexpr const char* listenAddr = ":8080";
inline constexpr unsigned short listenPort = 8080;
inline constexpr int serialBaudRate = 9600;
// How long a device read waits for the scale.
inline constexpr std::chrono::seconds readTimeout{8};

}  // namespace velmora
