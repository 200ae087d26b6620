#include "platform/utf8_path.hpp"

namespace velmora::platform {

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string pathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace velmora::platform
