// How the end of a camera stream is explained, to the client (before any
// bytes were sent) and in the log.
#pragma once

#include <string>

#include "camera/camera_url.hpp"
#include "base/error.hpp"

namespace velmora {

// The end of a stream that the idle time-out brought about.
inline constexpr const char* streamTimedOut = "camera stream timed out";

struct streamEnd {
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
std::string streamEndDetail(const streamEnd& end, const cameraURL& url);

// Error output that was cut at the size limit may end inside the camera
// URL or login, where the password no longer matches as a whole and would
// slip past redactCredentials: such a partial login is removed from the end.
std::string dropCutLogin(std::string text, const cameraURL& url);

}  // namespace velmora
