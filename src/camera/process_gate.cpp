#include "camera/process_gate.hpp"

namespace velmora {

const Error errTooManyCameraRequests = Error::withStatus(503, "Too many camera requests");

std::optional<CountingGate::Pass> CountingGate::enter() {
  int now = inside_.load();
  do {
    if (now >= limit_) return std::nullopt;
  } while (!inside_.compare_exchange_weak(now, now + 1));
  return Pass(*this);
}

CountingGate& cameraProcessGate() {
  static CountingGate gate(maxCameraProcesses);
  return gate;
}

}  // namespace velmora
