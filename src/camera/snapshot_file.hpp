// camera-snapshot.jpg: the last picture of /camera/test, kept beside the
// camera key (and camera.json).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

// The folder of the camera key file joined with "camera-snapshot.jpg",
// worked out afresh at every call.
std::string cameraSnapshotPath();

// Writes `frame` to cameraSnapshotPath() (mode 0644, created or
// truncated) and returns the path written, in absolute form when that can
// be had.
Result<std::string> writeCameraSnapshot(std::string_view frame);

}  // namespace velmora
