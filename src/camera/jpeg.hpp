// RGBA pictures drawn in memory and encoded as baseline JPEG: the sample
// picture and the frames of the sample stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velmora {

struct RgbaColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The sample picture: 320 by 240 in one blue, encoded at quality 80.
inline constexpr int sampleWidth = 320;
inline constexpr int sampleHeight = 240;
inline constexpr RgbaColor sampleColor{30, 90, 160, 255};
inline constexpr int sampleJpegQuality = 80;

class RgbaPicture {
 public:
  RgbaPicture(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Overwrites the rectangle (clipped to the picture) with `color`.
  void fillRect(int x, int y, int width, int height, RgbaColor color);
  RgbaColor at(int x, int y) const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  int width_, height_;
  std::vector<std::uint8_t> pixels_;  // 4 bytes a pixel, row after row
};

// Baseline JPEG of the picture at `quality` (1 to 100).
Result<std::string> encodeJpeg(const RgbaPicture& picture, int quality);

}  // namespace velmora
