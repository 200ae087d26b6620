#include "serial/weight/weight_read.hpp"

#include <algorithm>
#include <string>

#include "serial/scale_request.hpp"

namespace velmora {

Task<WeightRead> readWeight(platform::SerialLine& line, const WeightOptions& options,
                            std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool asks = !options.ask.empty();
  WeightRead result{WeightChoice(options.stable, FrameReader::Start::midStream, asks), {}};
  WeightChoice& choice = result.choice;
  if (Error err = line.discardInput()) {
    result.err = err;
    co_return result;
  }
  const Clock::time_point opened = Clock::now();
  const Clock::time_point deadline = opened + timeout;
  OpenedLine timing(opened);
  // The scale is first asked once the line has been heard for frameGap, so
  // that its answer either follows a quiet line or is cut where the frames
  // it sends by itself are.
  Clock::time_point nextAsk = opened + frameGap;
  std::string buf(readBufferSize, '\0');

  while (!choice.answer()) {
    bool asking = asks && !choice.anyFrame();
    if (asking && Clock::now() >= nextAsk) {
      if (Error err = co_await line.write(options.ask, askInterval)) {
        result.err = err;
        break;
      }
      choice.markAsked();
      nextAsk = Clock::now() + askInterval;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    Clock::time_point until = timing.readUntil(asking ? std::min(deadline, nextAsk) : deadline);
    auto read = co_await line.read(buf.data(), buf.size(),
                                   std::chrono::ceil<std::chrono::milliseconds>(until - now));
    if (read.err) {
      result.err = read.err;
      break;
    }
    now = Clock::now();
    if (read.timedOut) {
      // Nothing came for frameGap after the open, not even bytes waiting to
      // be read: the scale's next byte starts a frame.
      if (timing.quietShown(now)) choice.markFrameBoundary();
      continue;
    }
    if (read.count == 0) {
      if (choice.reader().bytesReceived() == 0) result.err = Error(errLineHungUp);
      break;
    }
    if (timing.pausedBefore(now)) choice.notePause();
    choice.feed(std::string_view(buf.data(), read.count));
  }
  co_return result;
}

}  // namespace velmora
