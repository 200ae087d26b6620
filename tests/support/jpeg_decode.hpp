// Decodes a JPEG for the tests' checks of size and colour.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel; empty when not a JPEG
};

DecodedPicture decodeJpeg(const std::string& bytes);

}  // namespace velmora::testing
