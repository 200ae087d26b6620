#include "platform/host_stop.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace velmora::platform {

HostStop::HostStop(CancelToken stop, std::function<void()> forcedEnd,
                   std::chrono::milliseconds deadline)
    : state_(std::make_shared<State>()) {
  state_->stop = std::move(stop);
  state_->forcedEnd = std::move(forcedEnd);
  state_->deadline = deadline;
}

bool HostStop::begun() const { return state_->begun; }

bool HostStop::begin() const {
  if (state_->begun.exchange(true)) return false;
  watchDeadline(state_);
  state_->stop.cancel();
  return true;
}

void HostStop::force() const { forceEnd(*state_); }

void HostStop::request() const {
  if (!begin()) force();
}

void HostStop::returned() const {
  std::lock_guard lock(state_->mu);
  state_->hasReturned = true;
  state_->done.cancel();
}

bool HostStop::waitReturned(std::chrono::milliseconds timeout) const {
  return state_->done.waitFor(timeout);
}

// The watch holds the state, so it outlives whoever started the stop.
void HostStop::watchDeadline(const std::shared_ptr<State>& state) {
  try {
    std::thread([state] {
      if (!state->done.waitFor(state->deadline)) forceEnd(*state);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the watch: the stop goes on without a deadline.
  }
}

void HostStop::forceEnd(State& state) {
  std::lock_guard lock(state.mu);
  if (state.hasReturned || state.forced) return;
  state.forced = true;
  state.forcedEnd();
}

}  // namespace velmora::platform
