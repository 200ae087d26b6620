// The RTSP URL that carries a camera's login to ffmpeg, and the removal of
// that login from whatever ffmpeg prints.
#pragma once

#include <string>
#include <string_view>

#include "camera_codes/camera_config.hpp"

namespace velmora {

// rtsp://user:pass@host/stream with user, password and host percent-encoded.
std::string cameraUrl(const cameraConfig& camera);
// The same URL with "xxxxx" in place of the password.
std::string redactedCameraUrl(const cameraConfig& camera);

// Percent-encoding of a URL's user name or password, and of its host.
std::string escapeUserInfo(std::string_view s);
std::string escapeHost(std::string_view s);

// `msg` with the camera's password hidden wherever it appears as part of
// the URL, as the URL writes the login ("user:pass@", encoded) or as it was
// typed ("user:pass@"); both login forms become "user:xxxxx@".
std::string redactCredentials(std::string_view msg, const cameraConfig& camera);

}  // namespace velmora
