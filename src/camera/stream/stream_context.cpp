#include "camera/stream/stream_context.hpp"

namespace velmora {

const Error errDeadlineExceeded("context deadline exceeded");

StreamContext::StreamContext(const CancelToken& parent)
    : parentLink_(parent, [this] { cancel(); }) {}

void StreamContext::cancel(Error cause) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    cause_ = std::move(cause);
  }
  token_.cancel();
}

Error StreamContext::cause() const {
  std::lock_guard lock(mu_);
  return cause_;
}

}  // namespace velmora
