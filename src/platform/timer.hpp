// Waiting for time, and for several waits at once, on the io_context, for
// code that includes no Asio header: pauses, deadlines that move, and two
// awaited jobs run side by side. Nothing here holds a thread while it waits.
#pragma once

#include <chrono>
#include <memory>

#include "platform/task.hpp"

namespace velmora::platform {

using SteadyClock = std::chrono::steady_clock;

// One timer whose wait another coroutine of the same strand can end early.
// It waits on the executor of the coroutine that awaits it.
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Waits until `at` (at once when it has passed): true when the time came,
  // false when cancel() or the awaiting coroutine's cancellation came first.
  Task<bool> waitUntil(SteadyClock::time_point at);
  // Ends a running wait with false; a later wait is not affected.
  void cancel();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A pause: true when it ran its course, false when the awaiting coroutine
// was cancelled first. Never throws for the cancellation.
Task<bool> sleepFor(SteadyClock::duration duration);
Task<bool> sleepUntil(SteadyClock::time_point at);

// Runs `first` and `second` side by side on the awaiting coroutine's
// executor and returns when both have returned. A cancellation of the
// awaiting coroutine reaches both, as error values of what they await.
Task<void> bothOf(Task<void> first, Task<void> second);

// `task` on a coroutine of its own that sees a cancellation as error values,
// as a request's handler does, and so can still clean up.
Task<void> seeingCancellationAsErrors(Task<void> task);

// Whether the awaiting coroutine has been cancelled.
Task<bool> cancelRequested();

}  // namespace velmora::platform
