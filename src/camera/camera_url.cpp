#include "camera/camera_url.hpp"

#include "core/url.hpp"

namespace velmora {

namespace {

constexpr std::string_view redactedPassword = "xxxxx";

std::string urlText(const cameraURL& url, std::string_view encodedPass) {
  return "rtsp://" + escapeUserInfo(url.user) + ":" + std::string(encodedPass) + "@" +
         escapeHost(url.host) + "/" + url.stream;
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

std::string cameraURL::text() const { return urlText(*this, escapeUserInfo(pass)); }

std::string cameraURL::redactedText() const { return urlText(*this, redactedPassword); }

std::string redactCredentials(std::string_view msg, const cameraURL& url) {
  std::string out = replaceAll(msg, url.text(), url.redactedText());
  if (url.pass.empty()) return out;
  std::string hidden = url.user + ":" + std::string(redactedPassword) + "@";
  out = replaceAll(out, escapeUserInfo(url.user) + ":" + escapeUserInfo(url.pass) + "@", hidden);
  return replaceAll(out, url.user + ":" + url.pass + "@", hidden);
}

}  // namespace velmora
