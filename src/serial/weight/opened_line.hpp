// The timing rules of reading a line from its open on, which tell where
// the scale's first frame begins: a line quiet for frameGap after the open
// is between frames, unless the frame that follows pauses as long inside
// it (see FrameReader::markFrameBoundary and notePause).
#pragma once

#include <chrono>

namespace velmora {

// A line that stays quiet this long after the open is between frames, so
// its next byte starts one (a scale that sends when its print key is
// pressed, a balance that answers when asked). The bytes of one frame come
// far closer, also through a USB adapter that holds them back for its
// 16 ms; a scale that sends continuously 10 times a second or more is never
// this quiet. A scale whose frame, begun after such a quiet, pauses this
// long inside it sends too slowly for the rule, and the frame is dropped.
inline constexpr std::chrono::milliseconds frameGap{100};

class OpenedLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OpenedLine(Clock::time_point opened) : quietBy_(opened + frameGap) {}

  // How long a read that would wait until `until` may wait: while the line
  // has given nothing, only until its quiet would show.
  Clock::time_point readUntil(Clock::time_point until) const;
  // A read that ended at `now` without bytes. True the one time that shows
  // the line quiet for frameGap after the open: its next byte starts a
  // frame.
  bool quietShown(Clock::time_point now);
  // A read that brought bytes at `now` (the read returns as its first
  // bytes arrive, so the time between two reads with bytes is the pause
  // between them on the line). True when they came after a pause of
  // frameGap or more.
  bool pausedBefore(Clock::time_point now);

 private:
  bool listening() const { return !quiet_ && !heard_; }

  Clock::time_point quietBy_;
  bool quiet_ = false;
  bool heard_ = false;
  Clock::time_point lastBytes_;
};

}  // namespace velmora
