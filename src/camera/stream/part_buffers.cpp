#include "camera/stream/part_buffers.hpp"

#include <utility>

namespace velmora {

std::string PartBuffers::take(std::size_t size) {
  {
    std::lock_guard lock(mu_);
    if (kept_.capacity() >= size && kept_.capacity() / 2 <= size) {
      std::string bytes = std::exchange(kept_, std::string());
      bytes.clear();
      return bytes;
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
  kept_ = std::move(bytes);  // a move: this runs in a part's deleter, where nothing may throw
}

}  // namespace velmora
