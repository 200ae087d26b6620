// The version of this build, for /status and /metrics: a release build's
// own version, or what git said of the clone it was built from
// ("v2.1-3-gabc1234-dirty"). The log lines and file names keep the release
// version.
#pragma once

#include <string_view>

namespace velmora {

std::string_view buildVersion();

}  // namespace velmora
