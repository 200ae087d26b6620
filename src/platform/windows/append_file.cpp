#include "platform/append_file.hpp"

#include <cerrno>
#include <cstring>

namespace velmora::platform {

std::FILE* openAppendFile(const std::string& name, std::string* error) {
  // "N": not inherited by child processes; binary so lines end in \n only.
  std::FILE* f = std::fopen(name.c_str(), "abN");
  if (!f && error) *error = "open " + name + ": " + std::strerror(errno);
  return f;
}

}  // namespace velmora::platform
