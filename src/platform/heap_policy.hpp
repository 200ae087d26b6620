// How the process's heap gives memory back. The service runs for weeks and
// handles large short-lived buffers (pictures, reads of a camera's output)
// beside many small long-lived ones (one set per connection): what is freed
// should go back to the system, or be reused, rather than stay resident at
// the highest level the heap ever reached.
#pragma once

#include <cstddef>

namespace velmora::platform {

// Blocks from this size on are mapped each on its own and go back to the
// system whole when freed. Smaller ones share the heap with long-lived
// blocks, among which what is freed may stay resident. A buffer that is
// going to grow large is best made this large at once.
inline constexpr std::size_t ownMappingSize = 128 * 1024;

// Sets the heap up so. Called first thing, before any other thread runs:
// glibc settles its number of arenas when a second thread first allocates.
// Nothing to do where the system's heap already behaves so (Windows).
void keepHeapCompact();

}  // namespace velmora::platform
