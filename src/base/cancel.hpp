// A cancellation signal that one side fires once and the other side watches,
// by polling, waiting or registering a callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velmora {

class CancelToken {
 public:
  CancelToken();

  bool cancelled() const;
  // Fires the signal: every callback runs once, on the calling thread.
  void cancel() const;
  // Waits until fired or the time is up; returns whether it fired.
  bool waitFor(std::chrono::milliseconds timeout) const;

  // Runs `fn` when the signal fires (at once, here, if it already has).
  // Keep the returned id to remove the callback before it runs.
  std::uint64_t onCancel(std::function<void()> fn) const;
  void removeCallback(std::uint64_t id) const;

 private:
  struct State {
    mutable std::mutex mu;
    // Held while callbacks run, so removing one waits for it to finish.
    std::recursive_mutex fireMu;
    std::condition_variable cv;
    bool fired = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

// Removes a callback from a token when it goes out of scope.
class CancelCallback {
 public:
  CancelCallback(const CancelToken& token, std::function<void()> fn)
      : token_(token), id_(token.onCancel(std::move(fn))) {}
  ~CancelCallback() { token_.removeCallback(id_); }
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;

 private:
  CancelToken token_;
  std::uint64_t id_;
};

}  // namespace velmora
