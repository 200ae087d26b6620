#include "camera/stream/stream_end.hpp"

#include <algorithm>
#include <string_view>

#include "base/text.hpp"

namespace velmora {

std::string dropCutLogin(std::string text, const cameraURL& url) {
  if (url.pass.empty()) return text;
  // Each form in which the password can appear, with where the password
  // begins in it.
  std::string encodedLogin = escapeUserInfo(url.user) + ":";
  std::string plainLogin = url.user + ":";
  struct Shape {
    std::string text;
    std::size_t passwordAt;
  };
  const Shape shapes[] = {
      {url.text(), std::string_view("rtsp://").size() + encodedLogin.size()},
      {encodedLogin + escapeUserInfo(url.pass) + "@", encodedLogin.size()},
      {plainLogin + url.pass + "@", plainLogin.size()},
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

std::string streamEndDetail(const streamEnd& end, const cameraURL& url) {
  if (end.timedOut) return streamTimedOut;
  std::string errorOutput =
      end.errorOutputCut ? dropCutLogin(end.errorOutput, url) : end.errorOutput;
  std::string detail = redactCredentials(trimSpace(errorOutput), url);
  if (detail.empty() && end.waitErr) detail = end.waitErr.message();
  if (detail.empty() && end.readErr) detail = end.readErr.message();
  return detail;
}

}  // namespace velmora
