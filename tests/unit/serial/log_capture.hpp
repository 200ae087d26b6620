// The service's log as the serial tests compare it: messages only.
#pragma once

#include <string>

#include "support/log_capture.hpp"

namespace velmora {

using testing::LogCapture;

// The messages of everything logged so far, one per line, without the date
// and time ("YYYY/MM/DD HH:MM:SS ") in front of each.
inline std::string logMessages(const LogCapture& log) {
  constexpr std::size_t stampWidth = 20;
  std::string all = log.text(), out;
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(pos, end - pos);
    out += (line.size() >= stampWidth ? line.substr(stampWidth) : line) + "\n";
    pos = end + 1;
  }
  return out;
}

}  // namespace velmora
