#include "station/build_version.hpp"

#include "core/service_info.hpp"

namespace velmora {

std::string_view buildVersion() {
#ifdef VELMORA_BUILD_VERSION
  return VELMORA_BUILD_VERSION;
#else
  return serviceVersion;
#endif
}

}  // namespace velmora
