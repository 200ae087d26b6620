// The sample stream's pictures and pace, for /camera/stream/sample: the
// blue sample picture with a white square that steps 8 pixels to the right
// per frame, five frames a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "camera/jpeg.hpp"
#include "platform/task.hpp"

namespace velmora {

// One frame every 200 ms.
inline constexpr std::chrono::milliseconds sampleFrameInterval{200};

// Frame `frameNumber` of a sample stream (counting from 0) as a picture.
RgbaPicture drawSampleFrame(std::uint64_t frameNumber);

// The whole multipart part of that frame: part header with the JPEG's
// length, the JPEG, "\r\n"; or the encoder's error.
const Result<std::string>& sampleStreamPart(std::uint64_t frameNumber);

// The sample stream's pace: ticks fall due at fixed times, one interval
// apart from the start; a tick that falls due while the caller is busy is
// kept for it, but never more than one: missed ticks merge instead of
// piling up, so a slow client is not sent a burst afterwards.
class StreamTicker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StreamTicker(Clock::duration interval, Clock::time_point start = Clock::now())
      : interval_(interval), start_(start) {}

  // Completes at the next tick (at once when one is pending) with true, or
  // with false as soon as the awaiting coroutine is cancelled.
  Task<bool> waitForTick();

 private:
  Clock::duration interval_;
  Clock::time_point start_;
  std::int64_t taken_ = 0;  // number of the last tick handed out
};

}  // namespace velmora
