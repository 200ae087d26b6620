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
  // are dropped. atBoundary: the stream starts with a frame (the scale was
  // just asked for one).
  enum class Start { midStream, atBoundary };

  explicit FrameReader(Start start = Start::midStream);

  // Takes the bytes of one read and returns the frames they complete,
  // oldest first.
  std::vector<std::string> feed(std::string_view bytes);

  // Tells the reader that the next byte starts a frame, e.g. after the line
  // was quiet for longer than a frame takes; a frame in progress is dropped.
  void markFrameBoundary();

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
  std::string partial_;
  std::size_t bytesReceived_ = 0;
  std::string firstBytes_;
};

}  // namespace velmora
