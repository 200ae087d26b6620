// One piece of ffmpeg's multipart output, as every viewer of a camera
// receives it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// One whole part as ffmpeg wrote it, from its boundary line through the line
// end after its body. Shared, never changed once made: every viewer of a
// camera sends the same bytes.
struct StreamPart {
  std::string bytes;
  std::size_t bodyOffset = 0;  // where the picture starts in `bytes`
  std::size_t bodySize = 0;    // its stated Content-Length

  std::string_view body() const { return std::string_view(bytes).substr(bodyOffset, bodySize); }
};

using SharedPart = std::shared_ptr<const StreamPart>;

}  // namespace velmora
