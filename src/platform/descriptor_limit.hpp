// The number of descriptors (sockets, pipes, files) the process may hold
// open. Every client connection takes one, so the service asks for as many
// as the system grants it.
#pragma once

namespace velmora::platform {

// Raises the soft limit on open descriptors to the hard limit. Nothing to
// do where there is no such limit (Windows).
void raiseDescriptorLimit();

}  // namespace velmora::platform
