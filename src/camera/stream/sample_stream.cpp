#include "camera/stream/sample_stream.hpp"

#include <array>
#include <mutex>

#include "camera/camera_gate.hpp"
#include "camera/stream/camera_stream.hpp"
#include "core/blocking_reply.hpp"
#include "core/logger.hpp"

namespace velmora {

namespace {

constexpr int squareSize = 40;
constexpr int squareTop = 100;
constexpr int squareStep = 8;
// The square's left edge runs from 0 to 272 and then starts again, so the
// stream repeats every 35 frames.
constexpr int squarePositions = (sampleWidth - squareSize) / squareStep;
constexpr std::chrono::milliseconds sampleFrameInterval{200};

Result<std::string> encodeSamplePart(std::uint64_t frameNumber) {
  auto jpeg = encodeJpeg(drawSampleFrame(frameNumber), sampleJpegQuality);
  if (jpeg.err) return {{}, jpeg.err};
  std::string part =
      std::string("--") + streamBoundary +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.value.size()) +
      "\r\n\r\n";
  part += jpeg.value;
  part += "\r\n";
  return {std::move(part), {}};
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

namespace {

void streamSamples(BlockingWriter& w, const Request& r) {
  StreamTicker ticker(sampleFrameInterval);
  for (std::uint64_t frameNumber = 0;; ++frameNumber) {
    const auto& part = sampleStreamPart(frameNumber);
    if (part.err) {
      logLine("[CAMERA] Sample stream encoding failed: " + part.err.message());
      return;
    }
    if (!w.write(part.value) || !w.flushBlocking()) return;
    if (!ticker.waitForTick(r.cancel)) return;
  }
}

}  // namespace

Task<void> cameraSampleStreamHandler(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) co_return;
  setStreamReplyHeaders(w.header());
  // The ticker's wait still blocks: on a thread of its own.
  co_await offloadReply(w, [&](BlockingWriter& bw) { streamSamples(bw, r); });
}

bool StreamTicker::waitForTick(const CancelToken& cancel) {
  std::int64_t due = (Clock::now() - start_) / interval_;
  if (due > taken_) {
    // One or more ticks fell due meanwhile: they count as one.
    taken_ = due;
    return !cancel.cancelled();
  }
  Clock::time_point next = start_ + (taken_ + 1) * interval_;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  if (wait.count() > 0 && cancel.waitFor(wait)) return false;
  taken_ += 1;
  return !cancel.cancelled();
}

}  // namespace velmora
