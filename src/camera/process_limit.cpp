#include "camera/process_limit.hpp"

namespace velmora {

const Error errTooManyCameraRequests = Error::withStatus(503, "Too many camera requests");

std::optional<ProcessLimit::Place> ProcessLimit::take() {
  int now = taken_.load();
  do {
    if (now >= limit_) return std::nullopt;
  } while (!taken_.compare_exchange_weak(now, now + 1));
  return Place(*this);
}

ProcessLimit& cameraProcessLimit() {
  static ProcessLimit limit(maxCameraProcesses);
  return limit;
}

}  // namespace velmora
