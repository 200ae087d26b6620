#include "serial/feed/line_watch.hpp"

#include <algorithm>

namespace velmora {

std::string_view lineStateName(LineState state) {
  switch (state) {
    case LineState::none:
      return "none";
    case LineState::reading:
      return "reading";
    case LineState::quiet:
      return "quiet";
    case LineState::unrecognised:
      return "unrecognised";
    case LineState::lost:
      return "lost";
  }
  return "none";
}

void LineWatch::opened(Clock::time_point now) {
  open_ = true;
  lastByte_ = lastFrame_ = now;
  stretch_.clear();
}

bool LineWatch::heard(std::string_view bytes, bool recognised, Clock::time_point now) {
  if (recognised) {
    lastFrame_ = now;
    stretch_.clear();
  } else {
    // Bytes after a quiet time begin a stretch of their own.
    if (now - lastByte_ >= stateDelay) {
      lastFrame_ = now;
      stretch_.clear();
    }
    stretch_.append(bytes.substr(0, keptBytes - std::min(keptBytes, stretch_.size())));
  }
  lastByte_ = now;
  if (recognised) return set(LineState::reading);
  return tick(now);
}

bool LineWatch::tick(Clock::time_point now) {
  if (!open_) return false;
  if (now - lastByte_ >= stateDelay) return set(LineState::quiet);
  if (!stretch_.empty() && now - lastFrame_ >= stateDelay) return set(LineState::unrecognised);
  return false;
}

bool LineWatch::lose(Error err) {
  open_ = false;
  if (state_ == LineState::lost) return false;
  lostErr_ = std::move(err);
  return set(LineState::lost);
}

LineWatch::Clock::time_point LineWatch::nextChange() const {
  Clock::time_point next = Clock::time_point::max();
  if (!open_) return next;
  if (state_ != LineState::quiet) next = lastByte_ + stateDelay;
  if (!stretch_.empty() && state_ != LineState::unrecognised)
    next = std::min(next, lastFrame_ + stateDelay);
  return next;
}

bool LineWatch::set(LineState state) {
  if (state_ == state) return false;
  state_ = state;
  return true;
}

}  // namespace velmora
