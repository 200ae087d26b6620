#include "platform/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.hpp"

namespace velmora::platform {

std::FILE* openAppendFile(const std::string& name, std::string* error) {
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = "open " + name + ": " + systemErrorText(errno);
    return nullptr;
  }
  return ::fdopen(fd, "a");
}

}  // namespace velmora::platform
