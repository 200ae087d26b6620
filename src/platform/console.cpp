// The console that is a plain file: the same on every platform.
#include "platform/console.hpp"

namespace velmora::platform {

bool FileConsoleOutput::offer(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stream_) == text.size() &&
      std::fflush(stream_) == 0)
    return true;
  std::clearerr(stream_);
  return false;
}

}  // namespace velmora::platform
