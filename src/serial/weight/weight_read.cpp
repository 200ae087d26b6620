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
  // A read that waits until then and gets nothing shows that the line is
  // between frames.
  const Clock::time_point quietBy = opened + frameGap;
  bool quiet = false;
  // The scale is first asked once the line has been heard for frameGap, so
  // that its answer either follows a quiet line or is cut where the frames
  // it sends by itself are.
  Clock::time_point nextAsk = quietBy;
  Clock::time_point lastBytes;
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
    bool listening = !quiet && choice.reader().bytesReceived() == 0;
    Clock::time_point until = deadline;
    if (asking) until = std::min(until, nextAsk);
    if (listening) until = std::min(until, quietBy);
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
      if (listening && now >= quietBy) {
        choice.markFrameBoundary();
        quiet = true;
      }
      continue;
    }
    if (read.count == 0) {
      if (choice.reader().bytesReceived() == 0) result.err = Error(errLineHungUp);
      break;
    }
    // The read returns as its first bytes arrive, so the time between two
    // reads with bytes is the pause between them on the line, give or take
    // how late the service took them.
    if (choice.reader().bytesReceived() > 0 && now - lastBytes >= frameGap) choice.notePause();
    lastBytes = now;
    choice.feed(std::string_view(buf.data(), read.count));
  }
  co_return result;
}

}  // namespace velmora
