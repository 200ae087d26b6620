#include "camera/stream/stream_context.hpp"

#include <utility>

namespace velmora {

const Error errDeadlineExceeded("context deadline exceeded");

StreamContext::StreamContext(const CancelToken& parent)
    : parentLink_(parent, [this] { cancel(); }) {}

void StreamContext::cancel(Error cause) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    cause_ = std::move(cause);
  }
  token_.cancel();
}

Error StreamContext::cause() const {
  std::lock_guard lock(mu_);
  return cause_;
}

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
