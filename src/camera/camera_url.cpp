#include "camera/camera_url.hpp"

#include "core/url.hpp"

namespace velmora {

namespace {

constexpr std::string_view redactedPassword = "xxxxx";

std::string urlText(const cameraConfig& camera, std::string_view encodedPass) {
  return "rtsp://" + escapeUserInfo(camera.user) + ":" + std::string(encodedPass) + "@" +
         escapeHost(camera.host) + "/" + camera.stream;
}

// Replaces every occurrence of `from`, left to right, without looking at
// what was put in.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0, hit;
  while ((hit = text.find(from, pos)) != std::string_view::npos) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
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
