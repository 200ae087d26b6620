#include "platform/local_time.hpp"

#include <time.h>

namespace velmora::platform {

void toLocalTime(std::time_t t, std::tm& out, long& offsetSeconds) {
  if (!localtime_r(&t, &out)) {
    gmtime_r(&t, &out);
    offsetSeconds = 0;
    return;
  }
  offsetSeconds = out.tm_gmtoff;
}

}  // namespace velmora::platform
