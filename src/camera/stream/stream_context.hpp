// How long one camera stream lives. Its context ends when the client goes
// away (the request's token fires) or when the stream itself calls
// cancel(), and remembers the first cause it was given, so the end can be
// explained. Its idle timer ends it when ffmpeg stays silent too long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/cancel.hpp"
#include "base/error.hpp"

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
// deadline; one shared watcher thread looks at the deadlines as they fall
// due and runs the action of a timer whose deadline has really passed.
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
