// Local time in the service's text forms. Local time follows the TZ
// variable as the C library does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

using SystemTime = std::chrono::system_clock::time_point;

// 2025-01-15T10:30:00+02:00, or ...Z when the local offset is zero.
std::string formatRfc3339(SystemTime t);
// 2025/01/15 10:30:00 (the log's date and time).
std::string formatLogStamp(SystemTime t);
// 202501151030 (the log file name's minute).
std::string formatMinuteStamp(SystemTime t);
std::int64_t unixSeconds(SystemTime t);

}  // namespace velmora
