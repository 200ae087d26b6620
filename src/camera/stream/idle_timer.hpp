// A time-out that is pushed back on every sign of life: a live session's
// idle limit, which ends its ffmpeg when it stays silent too long.
#pragma once

#include <chrono>

#include "platform/timer.hpp"

namespace velmora {

// A session re-arms it on each read, which must cost next to nothing, so
// re-arming only moves a deadline; the one waiting in expired() looks at
// the deadline when its timer runs out and waits on while it has moved.
class IdleTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Armed at once: the time-out counts from now.
  explicit IdleTimer(Clock::duration timeout);
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // Moves the deadline to `timeout` from now.
  void rearm();
  // Disarms the timer: a running expired() returns false, and so does
  // every later one. Call it from the waiter's strand.
  void stop();
  // Waits until `timeout` has passed without a rearm() (true), or until
  // stop() or the awaiting coroutine's cancellation (false).
  Task<bool> expired();

 private:
  Clock::duration timeout_;
  Clock::time_point deadline_;
  bool stopped_ = false;
  platform::Timer timer_;
};

}  // namespace velmora
