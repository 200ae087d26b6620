#include "platform/append_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "platform/system_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

std::FILE* openAppendFile(const std::string& name, std::string* error) {
  // Not inherited by child processes (no security attributes); binary, so
  // lines end in \n only; every write goes to the end of the file.
  HANDLE handle =
      ::CreateFileW(toWide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error) *error = "open " + name + ": " + systemErrorText(::GetLastError());
    return nullptr;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    if (error) *error = "open " + name + ": cannot make a C stream of the file";
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "ab");
  if (!file) {
    ::_close(fd);
    if (error) *error = "open " + name + ": cannot make a C stream of the file";
  }
  return file;
}

}  // namespace velmora::platform
