#include "platform/environment.hpp"

#include <cstdlib>

namespace velmora::platform {

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace velmora::platform
