#include "platform/heap_policy.hpp"

namespace velmora::platform {

// The Windows heap hands large blocks to and from the system by itself, and
// its threads share one heap.
void keepHeapCompact() {}

}  // namespace velmora::platform
