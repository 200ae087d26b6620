#include "platform/heap_policy.hpp"

namespace velmora::platform {

// The Windows heap hands large blocks to and from the system by itself.
void keepHeapThresholdsFixed() {}

}  // namespace velmora::platform
