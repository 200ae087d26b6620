// How the process's heap gives memory back. The service runs for weeks and
// handles large short-lived buffers (pictures, reads of a camera's output)
// beside many small long-lived ones (one set per connection): what is freed
// should go back to the system, or be reused, rather than stay resident at
// the highest level the heap ever reached.
#pragma once

namespace velmora::platform {

// Sets the heap up so. Called first thing, before any other thread runs:
// glibc settles its number of arenas when a second thread first allocates.
// Nothing to do where the system's heap already behaves so (Windows).
void keepHeapCompact();

}  // namespace velmora::platform
