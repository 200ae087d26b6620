#include "camera/stream/idle_timer.hpp"

namespace velmora {

IdleTimer::IdleTimer(Clock::duration timeout)
    : timeout_(timeout), deadline_(Clock::now() + timeout) {}

void IdleTimer::rearm() { deadline_ = Clock::now() + timeout_; }

void IdleTimer::stop() {
  stopped_ = true;
  timer_.cancel();
}

Task<bool> IdleTimer::expired() {
  while (!stopped_) {
    Clock::time_point due = deadline_;
    if (Clock::now() >= due) co_return true;
    bool dueCame = co_await timer_.waitUntil(due);
    if (!dueCame) co_return false;
  }
  co_return false;
}

}  // namespace velmora
