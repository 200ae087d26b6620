// How a camera stream's end is explained, to the client (before any bytes
// were sent) and in the log: what is kept of ffmpeg's error output, and the
// text made of it, the exit and the relay's own errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"

namespace velmora {

// The first 8192 bytes of ffmpeg's error output during a stream. ffmpeg may
// keep printing for hours; everything past the limit is dropped, and a write
// always reports success so the reader never stops draining the pipe.
class boundedOutput {
 public:
  static constexpr std::size_t limit = 8192;

  // Keeps as much of `data` as fits under the limit; returns data.size().
  std::size_t write(std::string_view data);

  const std::string& text() const { return kept_; }
  // Whether bytes were dropped: the kept text may end in the middle of a
  // message.
  bool cut() const { return cut_; }

 private:
  std::string kept_;
  bool cut_ = false;
};

// The end of a stream that the idle time-out brought about.
inline constexpr const char* streamTimedOut = "camera stream timed out";

struct StreamEnd {
  std::string errorOutput;      // the kept start of ffmpeg's error output
  bool errorOutputCut = false;  // more error output came than was kept
  Error waitErr;                // how ffmpeg ended ("exit status 1", ...)
  Error readErr;                // what ended the relay, other than the end of the output
  bool timedOut = false;        // the idle time-out ran out
};

// The first of: ffmpeg's error output (trimmed, the camera password
// hidden), the exit description, the relay error; streamTimedOut whenever
// the idle time-out ended the stream. Empty when ffmpeg simply
// finished.
std::string streamEndDetail(const StreamEnd& end, const cameraConfig& camera);

// Error output that was cut at the size limit may end inside the camera
// URL or login, where the password no longer matches as a whole and would
// slip past redactCredentials: such a partial login is removed from the end.
std::string dropCutLogin(std::string text, const cameraConfig& camera);

}  // namespace velmora
