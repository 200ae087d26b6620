#include "camera/camera_url.hpp"

#include <cctype>

namespace velmora {

namespace {

constexpr std::string_view redactedPassword = "xxxxx";

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string escape(std::string_view s, std::string_view keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && (isUnreserved(c) || keep.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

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

std::string escapeUserInfo(std::string_view s) { return escape(s, "$&+,;="); }

std::string escapeHost(std::string_view s) { return escape(s, "!$&'()*+,;=:[]<>\""); }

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
