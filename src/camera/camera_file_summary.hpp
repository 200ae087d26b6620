// What the station's status shows of camera.json: whether it is there and
// reads, the camera's address and stream, or why it does not read. Never
// the user name or the password, also not where an error repeats what the
// file says.
#pragma once

#include <string>

namespace velmora {

struct CameraFileSummary {
  enum class State { absent, valid, invalid };
  State state = State::absent;
  std::string host;    // valid: the camera's address with its port
  std::string stream;  // valid
  std::string error;   // invalid: the reader's error text
};

// Reads the file at `path` as the camera test does.
CameraFileSummary summarizeCameraFile(const std::string& path);

}  // namespace velmora
