// Transitional: a handler whose work still blocks (platform/offload_blocking)
// runs it on a thread of its own and writes its reply from there through a
// BlockingWriter. Its flushBlocking() hands the flush to the connection and
// waits for the outcome, so a blocking relay can stream. This goes away
// with offloadBlocking, once the work is awaited on the connection.
#pragma once

#include <functional>

#include "core/http.hpp"

namespace velmora {

class BlockingWriter : public ResponseWriter {
 public:
  // flush() for a thread that is not the connection's: returns once the
  // bytes are sent (or the client is found gone).
  virtual bool flushBlocking() = 0;
};

// Runs `work` on a thread of its own with a BlockingWriter over `w`, and
// returns when it has returned. `w` must only be used by `work` meanwhile.
Task<void> offloadReply(ResponseWriter& w, std::function<void(BlockingWriter&)> work);

}  // namespace velmora
