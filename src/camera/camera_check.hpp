// The start-up camera check: one capture from the camera in camera.json,
// awaited in the background while the server runs, whose outcome is only
// logged.
#pragma once

#include <string>

#include "platform/task.hpp"

namespace velmora {

// runCameraCheck on cameraConfigPath().
Task<void> cameraCheck();

// Loads the settings at `path`, captures once and logs how that went. When
// cancelled (the service stops), ffmpeg is killed and nothing more is said.
Task<void> runCameraCheck(std::string path);

}  // namespace velmora
