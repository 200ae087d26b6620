// Local calendar time as the C library sees it (the TZ variable included).
#pragma once

#include <ctime>

namespace velmora::platform {

// Breaks `t` down into local time; `offsetSeconds` is east of UTC.
void toLocalTime(std::time_t t, std::tm& out, long& offsetSeconds);

}  // namespace velmora::platform
