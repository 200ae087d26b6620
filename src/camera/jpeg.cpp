#include "camera/jpeg.hpp"

#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace velmora {

RgbaPicture::RgbaPicture(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4) {}

void RgbaPicture::fillRect(int x, int y, int width, int height, RgbaColor color) {
  int left = std::clamp(x, 0, width_), right = std::clamp(x + width, 0, width_);
  int top = std::clamp(y, 0, height_), bottom = std::clamp(y + height, 0, height_);
  for (int row = top; row < bottom; ++row) {
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(row) * width_ + left) * 4];
    for (int col = left; col < right; ++col, p += 4) {
      p[0] = color.r;
      p[1] = color.g;
      p[2] = color.b;
      p[3] = color.a;
    }
  }
}

RgbaColor RgbaPicture::at(int x, int y) const {
  const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Result<std::string> encodeJpeg(const RgbaPicture& picture, int quality) {
  std::string out;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (picture.width() == 0 || picture.height() == 0 ||
      !stbi_write_jpg_to_func(append, &out, picture.width(), picture.height(), 4,
                              picture.pixels().data(), quality)) {
    return {{}, Error("jpeg: could not encode the picture")};
  }
  return {std::move(out), {}};
}

}  // namespace velmora
