// The start-up camera check: one capture from the camera in camera.json,
// awaited in the background while the server runs, whose outcome is only
// logged. Reading camera.json is done at once, so a missing or unreadable
// file is reported with the start-up lines, before the port answers.
#pragma once

#include <functional>
#include <string>

#include "platform/task.hpp"

namespace velmora {

// Loads the settings at `path` and logs why the check is skipped, if it is.
// Gives the capture that remains to be awaited, or an empty function.
std::function<Task<void>()> prepareCameraCheck(const std::string& path);

// Loads the settings at `path`, captures once and logs how that went. When
// cancelled (the service stops), ffmpeg is killed and nothing more is said.
Task<void> runCameraCheck(std::string path);

}  // namespace velmora
