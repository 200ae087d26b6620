// A time-out that is pushed back on every sign of life. A stream re-arms it
// on each read, which must cost next to nothing, so re-arming only moves a
// deadline; one shared watcher thread looks at the deadlines as they fall
// due and runs the action of a timer whose deadline has really passed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

class IdleTimer {
 public:
  // Armed at once: `action` runs (on the watcher thread) once `timeout`
  // has passed without a rearm().
  IdleTimer(std::chrono::steady_clock::duration timeout, std::function<void()> action);
  ~IdleTimer();  // stop()
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // Moves the deadline to `timeout` from now.
  void rearm();
  // Disarms the timer; if the action is running, waits until it is done.
  // After stop() the action never runs.
  void stop();

  struct Entry;

 private:
  std::chrono::steady_clock::duration timeout_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace velmora
