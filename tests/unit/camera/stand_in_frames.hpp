// The bytes the stand-in ffmpeg writes for frames=N@FPS:S: N multipart parts
// of a JPEG-like body of S bytes.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::testing {

inline std::string standInFrames(std::size_t n, std::size_t size) {
  std::string part =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(size) +
      "\r\n\r\n\xFF" + std::string(size - 1, '\xAB') + "\r\n";
  std::string all;
  for (std::size_t i = 0; i < n; ++i) all += part;
  return all;
}

}  // namespace velmora::testing
