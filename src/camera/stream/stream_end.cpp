#include "camera/stream/stream_end.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "camera/camera_url.hpp"

namespace velmora {

std::size_t boundedOutput::write(std::string_view data) {
  std::size_t room = limit - kept_.size();
  kept_.append(data.substr(0, std::min(data.size(), room)));
  if (data.size() > room) cut_ = true;
  return data.size();
}

std::string dropCutLogin(std::string text, const cameraConfig& camera) {
  if (camera.pass.empty()) return text;
  // Each form in which the password can appear, with where the password
  // begins in it.
  std::string encodedLogin = escapeUserInfo(camera.user) + ":";
  std::string plainLogin = camera.user + ":";
  struct Shape {
    std::string text;
    std::size_t passwordAt;
  };
  const Shape shapes[] = {
      {cameraUrl(camera), std::string_view("rtsp://").size() + encodedLogin.size()},
      {encodedLogin + escapeUserInfo(camera.pass) + "@", encodedLogin.size()},
      {plainLogin + camera.pass + "@", plainLogin.size()},
  };
  for (const Shape& shape : shapes) {
    // The longest unfinished start of the shape that reaches into the password.
    std::size_t longest = std::min(shape.text.size() - 1, text.size());
    for (std::size_t n = longest; n > shape.passwordAt; --n) {
      if (std::string_view(text).ends_with(std::string_view(shape.text).substr(0, n))) {
        text.resize(text.size() - n);
        break;
      }
    }
  }
  return text;
}

std::string streamEndDetail(const StreamEnd& end, const cameraConfig& camera) {
  if (end.timedOut) return streamTimedOut;
  std::string errorOutput =
      end.errorOutputCut ? dropCutLogin(end.errorOutput, camera) : end.errorOutput;
  std::string detail = redactCredentials(trimSpace(errorOutput), camera);
  if (detail.empty() && end.waitErr) detail = end.waitErr.message();
  if (detail.empty() && end.readErr) detail = end.readErr.message();
  return detail;
}

}  // namespace velmora
