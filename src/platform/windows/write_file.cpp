#include "platform/write_file.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

Error writeFileWithMode(const std::string& path, std::string_view data, unsigned) {
  HANDLE file = ::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Error("open " + path + ": " + windowsErrorText(::GetLastError()));
  }
  Error err;
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) {
      err = Error("write " + path + ": " + windowsErrorText(::GetLastError()));
      break;
    }
    data.remove_prefix(n);
  }
  ::CloseHandle(file);
  return err;
}

}  // namespace velmora::platform
