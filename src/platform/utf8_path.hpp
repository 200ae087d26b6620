// Paths to and from the service's UTF-8 text. Every file path of the
// service is UTF-8 text until it reaches the system; on Windows a narrow
// std::filesystem::path would read it in the ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace velmora::platform
