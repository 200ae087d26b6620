// The four settings of a camera operation and where they come from: a
// camera request's query (or its camera code) and camera.json.
#pragma once

#include <string>

#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"
#include "camera_codes/camera_key.hpp"
#include "core/http.hpp"

namespace velmora {

// "camera.json not found": returned by loadCameraConfig, recognised by identity.
extern const Error errCameraConfigMissing;

// Settings from a camera request's query or camera code. A camera code
// needs the camera key; when it is unavailable the error is a captureError
// with status 500. Other errors are meant for a 400 reply.
Result<cameraConfig> cameraRequestConfig(const Request& request);
// The same with the key taken from `keySource` (tests).
Result<cameraConfig> cameraRequestConfig(const Request& request, const CameraKeySource& keySource);

// camera.json beside the camera key file.
std::string cameraConfigPath();
Result<cameraConfig> loadCameraConfig(const std::string& path);

}  // namespace velmora
