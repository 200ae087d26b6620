#include "camera/camera_url.hpp"

#include "base/text.hpp"
#include "core/url.hpp"

namespace velmora {

namespace {

constexpr std::string_view redactedPassword = "xxxxx";

std::string urlText(const cameraConfig& camera, std::string_view encodedPass) {
  return "rtsp://" + escapeUserInfo(camera.user) + ":" + std::string(encodedPass) + "@" +
         escapeHost(camera.host) + "/" + camera.stream;
}

}  // namespace

std::string escapeUserInfo(std::string_view s) { return percentEncode(s, "$&+,;="); }

std::string escapeHost(std::string_view s) { return percentEncode(s, "!$&'()*+,;=:[]<>\""); }

std::string cameraUrl(const cameraConfig& camera) {
  return urlText(camera, escapeUserInfo(camera.pass));
}

std::string redactedCameraUrl(const cameraConfig& camera) {
  return urlText(camera, redactedPassword);
}

std::string redactCredentials(std::string_view msg, const cameraConfig& camera) {
  std::string out = replaceAll(msg, cameraUrl(camera), redactedCameraUrl(camera));
  if (camera.pass.empty()) return out;
  std::string hidden = camera.user + ":" + std::string(redactedPassword) + "@";
  out = replaceAll(out, escapeUserInfo(camera.user) + ":" + escapeUserInfo(camera.pass) + "@",
                   hidden);
  return replaceAll(out, camera.user + ":" + camera.pass + "@", hidden);
}

}  // namespace velmora
