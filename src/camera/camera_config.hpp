// The four settings of a camera operation and where they come from: a
// camera request's query (or its camera code) and camera.json.
#pragma once

#include <string>

#include "camera_codes/camera_key.hpp"
#include "core/error.hpp"
#include "core/http.hpp"

namespace velmora {

struct cameraConfig {
  std::string Host;  // normalised "host:port"
  std::string User;
  std::string Pass;
  std::string Stream;  // "stream1" or "stream2"
};

// "camera.json not found": returned by loadCameraConfig, recognised by identity.
extern const Error errCameraConfigMissing;

// Validates and normalises a camera address ("192.168.1.20" -> "192.168.1.20:554").
// Inner blanks and control characters other than the tab are refused.
Result<std::string> cameraHost(std::string_view raw);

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
