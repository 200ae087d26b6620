#include "base/cancel.hpp"

#include <vector>

namespace velmora {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

void CancelToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::lock_guard firing(state_->fireMu);
  {
    std::lock_guard lock(state_->mu);
    if (state_->fired) return;
    state_->fired = true;
    callbacks.swap(state_->callbacks);
  }
  state_->cv.notify_all();
  for (auto& [id, fn] : callbacks) fn();
}

bool CancelToken::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->fired; });
}

std::uint64_t CancelToken::onCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->fired) {
      std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void CancelToken::removeCallback(std::uint64_t id) const {
  bool fired;
  {
    std::lock_guard lock(state_->mu);
    state_->callbacks.erase(id);
    fired = state_->fired;
  }
  // A callback taken out by cancel() may still be running: wait for it.
  if (fired) std::lock_guard wait(state_->fireMu);
}

}  // namespace velmora
