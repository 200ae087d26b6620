#include "camera/stream/part_buffers.hpp"

#include <algorithm>
#include <utility>

namespace velmora {

std::string PartBuffers::take(std::size_t size) {
  {
    std::lock_guard lock(mu_);
    for (std::string& keptBytes : kept_) {
      if (keptBytes.capacity() >= size && keptBytes.capacity() / 2 <= size) {
        std::string bytes = std::exchange(keptBytes, std::string());
        bytes.clear();
        return bytes;
      }
    }
  }
  std::string bytes;
  bytes.reserve(size);
  return bytes;
}

SharedPart PartBuffers::share(StreamPart part) {
  return SharedPart(new StreamPart(std::move(part)),
                    [buffers = shared_from_this()](StreamPart* done) {
                      buffers->giveBack(std::move(done->bytes));
                      delete done;
                    });
}

void PartBuffers::giveBack(std::string bytes) {
  std::lock_guard lock(mu_);
  // Moves only: this runs in a part's deleter, where nothing may throw.
  std::move_backward(kept_.begin(), kept_.end() - 1, kept_.end());
  kept_.front() = std::move(bytes);
}

}  // namespace velmora
