// At most 32 camera ffmpeg processes run at once: snapshots, streams, the
// test snapshot and the start-up check together. Each holds a place for as
// long as its ffmpeg runs; a camera request that finds no place free is
// answered 503 "Too many camera requests" instead of starting one more.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace velmora {

inline constexpr int maxCameraProcesses = 32;

// The capture error of a request turned away at the limit: 503.
extern const Error errTooManyCameraRequests;

// A count of places taken, never above its limit. Thread-safe.
class ProcessLimit {
 public:
  explicit ProcessLimit(int limit) : limit_(limit) {}
  ProcessLimit(const ProcessLimit&) = delete;
  ProcessLimit& operator=(const ProcessLimit&) = delete;

  // Gives its place back when it goes.
  class Place {
   public:
    explicit Place(ProcessLimit& limit) : limit_(&limit) {}
    Place(Place&& other) noexcept : limit_(std::exchange(other.limit_, nullptr)) {}
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (limit_) limit_->taken_.fetch_sub(1);
    }

   private:
    ProcessLimit* limit_;
  };

  // A place, or nothing when all `limit` places are taken.
  std::optional<Place> take();
  int taken() const { return taken_.load(); }

 private:
  const int limit_;
  std::atomic<int> taken_{0};
};

// The limit of the camera ffmpeg processes, with maxCameraProcesses places.
ProcessLimit& cameraProcessLimit();

}  // namespace velmora
