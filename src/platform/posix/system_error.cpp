#include "platform/system_error.hpp"

#include <system_error>

#include "base/text.hpp"

namespace velmora::platform {

std::string systemErrorText(unsigned long code) {
  return asErrorText(std::system_category().message(static_cast<int>(code)));
}

}  // namespace velmora::platform
