#include "platform/system_error.hpp"

#include <windows.h>

#include "base/text.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

std::string systemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (size == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::wstring text(buffer, size);
  ::LocalFree(buffer);
  return asErrorText(toUtf8(text));
}

}  // namespace velmora::platform
