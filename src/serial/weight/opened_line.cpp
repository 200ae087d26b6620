#include "serial/weight/opened_line.hpp"

#include <algorithm>

namespace velmora {

OpenedLine::Clock::time_point OpenedLine::readUntil(Clock::time_point until) const {
  return listening() ? std::min(until, quietBy_) : until;
}

bool OpenedLine::quietShown(Clock::time_point now) {
  if (!listening() || now < quietBy_) return false;
  quiet_ = true;
  return true;
}

bool OpenedLine::pausedBefore(Clock::time_point now) {
  bool paused = heard_ && now - lastBytes_ >= frameGap;
  heard_ = true;
  lastBytes_ = now;
  return paused;
}

}  // namespace velmora
