#include "platform/environment.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

std::string environmentVariable(const char* name) {
  std::wstring wideName = toWide(name);
  DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(size);
  return toUtf8(value);
}

}  // namespace velmora::platform
