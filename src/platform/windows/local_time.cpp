#include "platform/local_time.hpp"

#include <time.h>

namespace velmora::platform {

void toLocalTime(std::time_t t, std::tm& out, long& offsetSeconds) {
  if (localtime_s(&out, &t) != 0) {
    gmtime_s(&out, &t);
    offsetSeconds = 0;
    return;
  }
  // Reading the broken-down local time as if it were UTC gives the offset.
  std::tm copy = out;
  offsetSeconds = static_cast<long>(_mkgmtime(&copy) - t);
}

}  // namespace velmora::platform
