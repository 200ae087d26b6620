#include "platform/heap_policy.hpp"

#include <cstdlib>  // tells, through __GLIBC__, whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora::platform {

namespace {
// glibc's own starting values for both thresholds.
constexpr int mapThreshold = static_cast<int>(ownMappingSize);
constexpr int trimThreshold = 128 * 1024;
}  // namespace

// - glibc raises both thresholds each time it frees a block it had mapped on
//   its own (up to 32 MiB and 64 MiB): after one large read buffer has come
//   and gone, later ones come from the heap and the heap's top is no longer
//   trimmed. Setting them fixes them: blocks from 128 KiB up are mapped and
//   unmapped, and a free top of the heap over 128 KiB goes back.
// - By default each thread that allocates gets an arena of its own. What a
//   connection keeps is then spread over the I/O threads' arenas, and what
//   one arena frees (the brief buffers of reading a request) only serves
//   that arena: each arena grows to its own highest level. The service's
//   few threads spend little time in the heap, so one arena serves them all.
void keepHeapCompact() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, mapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, trimThreshold);
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace velmora::platform
