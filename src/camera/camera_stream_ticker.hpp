// A periodic tick for paced streams. Ticks fall due at fixed times, one
// interval apart from the start; a tick that falls due while the caller is
// busy is kept for it, but never more than one: missed ticks merge instead
// of piling up, so a slow client is not sent a burst afterwards.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/cancel.hpp"

namespace velmora {

class StreamTicker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StreamTicker(Clock::duration interval, Clock::time_point start = Clock::now())
      : interval_(interval), start_(start) {}

  // Returns at the next tick (at once when one is pending), or false as
  // soon as `cancel` fires.
  bool waitForTick(const CancelToken& cancel);

 private:
  Clock::duration interval_;
  Clock::time_point start_;
  std::int64_t taken_ = 0;  // number of the last tick handed out
};

}  // namespace velmora
