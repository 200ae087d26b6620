// What a port's reader tells its clients about the line, and when: it
// follows the line through its states from the times of what it gives.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

enum class LineState {
  none,          // nothing to tell yet: the port has just been opened
  reading,       // frames in a known format arrive
  quiet,         // no byte for stateDelay
  unrecognised,  // bytes, but no frame in a known format for stateDelay
  lost,          // the port failed or went away
};

// "reading", "quiet", ...
std::string_view lineStateName(LineState state);

// How long a line goes without a byte, or without a frame in a known
// format, before it counts as quiet or unrecognised.
inline constexpr std::chrono::seconds stateDelay{2};

class LineWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How many of an unrecognised stretch's first bytes are kept to tell.
  static constexpr std::size_t keptBytes = 64;

  // The port has been opened (again) at `now`. A lost line stays lost
  // until what the new one gives shows its state.
  void opened(Clock::time_point now);
  // The bytes of one read at `now`, and whether they completed a frame in
  // a known format. Returns whether the state changed.
  bool heard(std::string_view bytes, bool recognised, Clock::time_point now);
  // Time has passed. Returns whether the state changed.
  bool tick(Clock::time_point now);
  // The port failed or went away. Returns whether the state changed.
  bool lose(Error err);
  // When tick() may change the state next; Clock::time_point::max() when
  // only what the line gives can.
  Clock::time_point nextChange() const;

  LineState state() const { return state_; }
  // The first bytes of the stretch that was not recognised: what the
  // unrecognised state tells.
  const std::string& unrecognisedBytes() const { return stretch_; }
  // Why the line was lost.
  const Error& lostErr() const { return lostErr_; }

 private:
  bool set(LineState state);

  LineState state_ = LineState::none;
  bool open_ = false;
  Clock::time_point lastByte_;   // or the open
  Clock::time_point lastFrame_;  // of a known format, or where the stretch began
  std::string stretch_;          // the first bytes since lastFrame_
  Error lostErr_;
};

}  // namespace velmora
