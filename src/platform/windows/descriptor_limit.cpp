#include "platform/descriptor_limit.hpp"

namespace velmora::platform {

// Sockets and handles have no per-process soft limit on Windows.
void raiseDescriptorLimit() {}

}  // namespace velmora::platform
