#include "serial/weight/weight_read.hpp"

#include <algorithm>
#include <string>

#include "serial/scale_port.hpp"

namespace velmora {

Task<WeightRead> readWeight(platform::SerialLine& line, const WeightOptions& options,
                            std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  WeightRead result{WeightChoice(options.stable, options.frameStart()), {}};
  WeightChoice& choice = result.choice;
  if (Error err = line.discardInput()) {
    result.err = err;
    co_return result;
  }
  const Clock::time_point opened = Clock::now();
  const Clock::time_point deadline = opened + timeout;
  Clock::time_point nextAsk = opened;
  std::string buf(readBufferSize, '\0');

  while (!choice.answer()) {
    bool asking = !options.ask.empty() && !choice.anyFrame();
    if (asking && Clock::now() >= nextAsk) {
      if (Error err = co_await line.write(options.ask, askInterval)) {
        result.err = err;
        break;
      }
      nextAsk = Clock::now() + askInterval;
    }
    Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    Clock::time_point until = asking ? std::min(deadline, nextAsk) : deadline;
    auto read = co_await line.read(buf.data(), buf.size(),
                                   std::chrono::ceil<std::chrono::milliseconds>(until - now));
    if (read.err) {
      result.err = read.err;
      break;
    }
    if (read.timedOut) continue;
    if (read.count == 0) {
      if (choice.reader().bytesReceived() == 0) result.err = Error(errLineHungUp);
      break;
    }
    // The read returns as its first bytes arrive.
    if (choice.reader().bytesReceived() == 0 && Clock::now() - opened >= frameGap) {
      choice.markFrameBoundary();
    }
    choice.feed(std::string_view(buf.data(), read.count));
  }
  co_return result;
}

}  // namespace velmora
