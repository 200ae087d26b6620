#include "camera/camera_stream_ticker.hpp"

namespace velmora {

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
