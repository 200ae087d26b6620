#include "platform/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmora::platform {

std::FILE* openAppendFile(const std::string& name, std::string* error) {
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    if (error) *error = "open " + name + ": " + reason;
    return nullptr;
  }
  return ::fdopen(fd, "a");
}

}  // namespace velmora::platform
