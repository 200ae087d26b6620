// UTF-8 <-> UTF-16: the service's text is UTF-8, Windows' wide API takes
// UTF-16. Every path, name and message crosses here.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

std::string toUtf8(std::wstring_view wide);
std::wstring toWide(std::string_view utf8);

}  // namespace velmora::platform
