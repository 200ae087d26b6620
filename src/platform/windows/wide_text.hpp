// UTF-16 <-> UTF-8 and the system's error texts, for the serial port code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velmora::platform {

std::string toUtf8(std::wstring_view wide);
std::wstring toWide(std::string_view utf8);
// The system's message for an error code, without the trailing line break.
std::string windowsErrorText(DWORD code);

}  // namespace velmora::platform
