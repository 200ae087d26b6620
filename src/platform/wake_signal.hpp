// A wake-up call between coroutines on different strands: any thread gives
// it, one coroutine waits for it. Calls given while nobody waits are kept,
// as one, for the next wait; the waiter looks at the shared state it cares
// about after each wake-up, so merged calls lose nothing.
#pragma once

#include <chrono>
#include <memory>

#include "platform/task.hpp"

namespace velmora::platform {

class WakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Wakes the waiting coroutine, or the next wait when none is waiting.
  // Thread-safe; never blocks on the waiter.
  void notify();

  // Waits for a notify() that came since the last wait returned true (at
  // once when one has): true; false when `deadline` passes first or the
  // awaiting coroutine is cancelled, at once when it was cancelled before
  // the wait began. One waiter at a time, which runs on a
  // strand (every connection and task of the service does); the signal
  // goes before that strand's io_context does.
  Task<bool> wait(Clock::time_point deadline = Clock::time_point::max());

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Starts `task` on a new strand of the awaiting coroutine's io_context and
// returns at once; the task runs on its own until it ends. What it throws
// ends it quietly, so it should catch what it must clean up after.
Task<void> startOnOwnStrand(Task<void> task);

}  // namespace velmora::platform
