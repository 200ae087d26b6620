// The four settings of a camera operation and where they come from: a
// camera request's query (or its camera code) and camera.json.
#pragma once

#include <string>

#include "core/error.hpp"
#include "core/http.hpp"

namespace velmora {

struct cameraConfig {
  std::string Host;    // normalised "host:port"
  std::string User;
  std::string Pass;
  std::string Stream;  // "stream1" or "stream2"
};

// "camera.json not found": returned by loadCameraConfig, recognised by identity.
extern const Error errCameraConfigMissing;

// Validates and normalises a camera address ("192.168.1.20" -> "192.168.1.20:554").
Result<std::string> cameraHost(std::string_view raw);

// Settings from a camera request's query or camera code.
Result<cameraConfig> cameraRequestConfig(const Request& request);

// camera.json beside the camera key file.
std::string cameraConfigPath();
Result<cameraConfig> loadCameraConfig(const std::string& path);

}  // namespace velmora
