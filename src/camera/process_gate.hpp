// At most 32 camera ffmpeg processes run at once: snapshots, streams, the
// test snapshot and the start-up check together. Each holds a pass for as
// long as its ffmpeg runs; a camera request that finds no pass free is
// answered 503 "Too many camera requests" instead of starting one more.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace velmora {

inline constexpr int maxCameraProcesses = 32;

// The capture error of a request turned away at the gate: 503.
extern const Error errTooManyCameraRequests;

// A count of passes handed out, never above its limit. Thread-safe.
class CountingGate {
 public:
  explicit CountingGate(int limit) : limit_(limit) {}
  CountingGate(const CountingGate&) = delete;
  CountingGate& operator=(const CountingGate&) = delete;

  // Gives its place back when it goes.
  class Pass {
   public:
    explicit Pass(CountingGate& gate) : gate_(&gate) {}
    Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->inside_.fetch_sub(1);
    }

   private:
    CountingGate* gate_;
  };

  // A pass, or nothing when `limit` passes are out.
  std::optional<Pass> enter();
  int inside() const { return inside_.load(); }

 private:
  const int limit_;
  std::atomic<int> inside_{0};
};

// The gate of the camera ffmpeg processes, with maxCameraProcesses places.
CountingGate& cameraProcessGate();

}  // namespace velmora
