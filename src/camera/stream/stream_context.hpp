// How long one camera stream lives. Its context ends when the client goes
// away (the request's token fires) or when the stream itself calls
// cancel(), and remembers the first cause it was given, so the end can be
// explained. Its idle timer ends it when ffmpeg stays silent too long.
#pragma once

#include <chrono>
#include <mutex>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "platform/timer.hpp"

namespace velmora {

// The cause a stream is cancelled with when its idle time-out runs out.
extern const Error errDeadlineExceeded;

class StreamContext {
 public:
  explicit StreamContext(const CancelToken& parent);
  StreamContext(const StreamContext&) = delete;
  StreamContext& operator=(const StreamContext&) = delete;

  // Ends the context; only the first call (or the parent's end) counts.
  void cancel(Error cause = {});

  const CancelToken& token() const { return token_; }
  bool done() const { return token_.cancelled(); }
  // The cause given to the cancel that ended the context; empty when it
  // ended without one or has not ended.
  Error cause() const;

 private:
  CancelToken token_;
  mutable std::mutex mu_;
  bool ended_ = false;
  Error cause_;
  // Declared last: unlinked from the parent before the rest goes away.
  CancelCallback parentLink_;
};

// A time-out that is pushed back on every sign of life. A stream re-arms it
// on each read, which must cost next to nothing, so re-arming only moves a
// deadline; the one waiting in expired() looks at the deadline when its
// timer runs out and waits on while it has moved.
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
