// The cancellation of one camera stream: it ends when the client goes away
// (the request's token fires) or when the stream itself calls cancel(), and
// remembers the first cause it was given, so the end can be explained.
#pragma once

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

}  // namespace velmora
