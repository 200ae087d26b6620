#include "camera/sample_image.hpp"

#include <mutex>

#include "camera/jpeg.hpp"

namespace velmora {

namespace {

struct SampleImageCache {
  std::once_flag once;
  Result<std::string> jpeg;  // the bytes, or the encoder's error
};

Result<std::string> encodeSample() {
  RgbaPicture picture(sampleWidth, sampleHeight);
  picture.fillRect(0, 0, sampleWidth, sampleHeight, sampleColor);
  return encodeJpeg(picture, sampleJpegQuality);
}

}  // namespace

const Result<std::string>& sampleJpeg() {
  static SampleImageCache sampleImage;
  std::call_once(sampleImage.once, [] { sampleImage.jpeg = encodeSample(); });
  return sampleImage.jpeg;
}

}  // namespace velmora
