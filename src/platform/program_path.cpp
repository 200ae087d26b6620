#include "platform/executable.hpp"

namespace velmora::platform {

Result<std::string> resolveProgram(const std::string& program) {
  if (hasDirectory(program)) return {program, {}};
  return lookPath(program);
}

}  // namespace velmora::platform
