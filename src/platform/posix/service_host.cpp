#include "platform/service_host.hpp"

namespace velmora::platform {

int runHosted(const std::string&, const std::function<int(HostControl&)>& body,
              const std::function<void()>&) {
  HostControl console;
  return body(console);
}

}  // namespace velmora::platform
