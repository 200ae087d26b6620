// The start-up camera check: one capture from the camera in camera.json,
// in the background, whose outcome is only logged.
#pragma once

#include <string>

namespace velmora {

// Starts runCameraCheck on cameraConfigPath() as of now, and returns at once.
void startCameraCheck();

// Loads the settings at `path`, captures once and logs how that went.
void runCameraCheck(const std::string& path);

}  // namespace velmora
