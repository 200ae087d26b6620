// Cuts the bytes a scale sends into frames, whatever pieces the reads
// deliver them in, and never hands out part of a frame.
//
// Frames are lines (ended by CR or LF; CRLF leaves an empty line, which is
// skipped), STX frames (STX up to CR, LF or ETX, both kept), and "=" frames
// (from one "=" to the next, for outputs without line ends). A frame longer
// than maxFrameBytes is dropped, so no input can grow the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class FrameReader {
 public:
  // The longest frame the reader keeps; every known format is far shorter.
  static constexpr std::size_t maxFrameBytes = 128;
  // How many of the first bytes received are kept for error replies.
  static constexpr std::size_t keptBytes = 64;

  // midStream: the port was opened while the scale may be sending, so the
  // bytes before the first frame boundary can be the tail of a frame and
  // are dropped. atBoundary: the stream is known to start with a frame.
  enum class Start { midStream, atBoundary };

  explicit FrameReader(Start start = Start::midStream);

  // Takes the bytes of one read and returns the frames they complete,
  // oldest first.
  std::vector<std::string> feed(std::string_view bytes);

  // Tells the reader that the next byte starts a frame, inferred from the
  // line having been quiet for longer than a frame takes; a frame in
  // progress is dropped. The inference holds only while the frame that
  // follows comes without a pause inside it (notePause).
  void markFrameBoundary();

  // Tells the reader that the line was quiet for as long as markFrameBoundary
  // takes for a boundary before the bytes fed next. A line that began at an
  // inferred boundary and is still under way shows that this scale's bytes
  // come that slowly, so the quiet proved nothing: it is dropped, and the
  // reader waits for a boundary it can see (a line end, STX or "=").
  void notePause();

  // Takes the frame under way for a tail that must not be answered (it
  // began before the scale was asked): it is dropped, and the reader waits
  // for a boundary it can see. Between frames nothing changes.
  void dropFrameInProgress();

  // Whether the next byte starts a frame: the last one has ended, or a
  // boundary was seen or inferred, and nothing has begun since.
  bool betweenFrames() const { return state_ == State::between; }

  std::size_t bytesReceived() const { return bytesReceived_; }
  // The first keptBytes bytes received, frames or not.
  const std::string& firstBytes() const { return firstBytes_; }

 private:
  enum class State { unsynced, between, line, stxFrame, equalsFrame };

  void take(char c, std::vector<std::string>& frames);
  void begin(State state, char c);
  // Adds c to the frame in progress; false when that made it too long and
  // it was dropped.
  bool append(char c);
  void finish(std::vector<std::string>& frames);

  State state_;
  // Whether the frame under way (or, between frames, the next one) begins
  // at a boundary inferred by markFrameBoundary rather than seen.
  bool startInferred_ = false;
  std::string partial_;
  std::size_t bytesReceived_ = 0;
  std::string firstBytes_;
};

}  // namespace velmora
