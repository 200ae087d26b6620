#include "platform/utf8_path.hpp"

#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(toWide(text));
}

std::string pathToUtf8(const std::filesystem::path& path) { return toUtf8(path.native()); }

}  // namespace velmora::platform
