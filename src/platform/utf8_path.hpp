// Paths to and from the service's UTF-8 text. On Windows a narrow
// std::filesystem::path would use the ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace velmora::platform
