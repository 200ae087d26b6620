// Storage for the parts of one camera's output. When no viewer and no
// snapshot holds a part any more, its bytes come back here and hold a later
// part: a camera's pictures are about the same size, so a running session
// goes on reusing the same buffer or two instead of taking a picture-sized
// block from the heap 25 times a second. A freed block that size is soon
// cut up for the small things a request needs, and the next picture then
// takes fresh heap that stays resident. Only the buffer let go last is
// kept, so a picture that a slow viewer held a little longer does not
// leave a spare one behind.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "camera/stream/stream_part.hpp"

namespace velmora {

class PartBuffers : public std::enable_shared_from_this<PartBuffers> {
 public:
  // An empty buffer that takes `size` bytes without growing: the kept one
  // when it fits without wasting more than half of it, else a new one.
  std::string take(std::size_t size);
  // Shares `part`; its bytes come back here when the last holder lets go.
  SharedPart share(StreamPart part);

 private:
  void giveBack(std::string bytes);

  std::mutex mu_;     // parts are let go on any thread
  std::string kept_;  // the bytes of the part let go last
};

}  // namespace velmora
