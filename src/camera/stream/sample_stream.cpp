#include "camera/stream/sample_stream.hpp"

#include <array>
#include <mutex>

#include "camera/stream/multipart.hpp"
#include "platform/timer.hpp"

namespace velmora {

namespace {

constexpr int squareSize = 40;
constexpr int squareTop = 100;
constexpr int squareStep = 8;
// The square's left edge runs from 0 to 272 and then starts again, so the
// stream repeats every 35 frames.
constexpr int squarePositions = (sampleWidth - squareSize) / squareStep;

Result<std::string> encodeSamplePart(std::uint64_t frameNumber) {
  auto jpeg = encodeJpeg(drawSampleFrame(frameNumber), sampleJpegQuality);
  if (jpeg.err) return {{}, jpeg.err};
  return {jpegPart(jpeg.value), {}};
}

}  // namespace

RgbaPicture drawSampleFrame(std::uint64_t frameNumber) {
  RgbaPicture picture(sampleWidth, sampleHeight);
  picture.fillRect(0, 0, sampleWidth, sampleHeight, sampleColor);
  int x = static_cast<int>(frameNumber % squarePositions) * squareStep;
  picture.fillRect(x, squareTop, squareSize, squareSize, {255, 255, 255, 255});
  return picture;
}

// The encoder gives the same bytes for the same picture, and a sample stream
// has only 35 different pictures: each is encoded once, on first use, and
// every stream sends those bytes. Encoding every frame afresh would cost a
// millisecond and more of processor time per frame and client.
const Result<std::string>& sampleStreamPart(std::uint64_t frameNumber) {
  static std::array<std::once_flag, squarePositions> once;
  static std::array<Result<std::string>, squarePositions> parts;
  std::size_t index = frameNumber % squarePositions;
  std::call_once(once[index], [&] { parts[index] = encodeSamplePart(index); });
  return parts[index];
}

Task<bool> StreamTicker::waitForTick() {
  std::int64_t due = (Clock::now() - start_) / interval_;
  if (due > taken_) {
    // One or more ticks fell due meanwhile: they count as one.
    taken_ = due;
    bool cancelled = co_await platform::cancelRequested();
    co_return !cancelled;
  }
  bool slept = co_await platform::sleepUntil(start_ + (taken_ + 1) * interval_);
  if (!slept) co_return false;
  taken_ += 1;
  co_return true;
}

}  // namespace velmora
