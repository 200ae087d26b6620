// A pipe that carries a child's output to the service: our reading end is
// opened for overlapped I/O (so it can be awaited as a stream handle), the
// child's writing end is an ordinary inheritable handle. Anonymous pipes
// cannot do overlapped I/O, so this is a named pipe of a unique name that
// only the first instance may take.
#pragma once

#include <windows.h>

#include "platform/windows/handle.hpp"

namespace velmora::platform {

struct OutputPipe {
  Handle read;   // ours, overlapped, not inherited
  Handle write;  // the child's, inheritable
};

// False, with GetLastError() set, when the pipe could not be made.
bool createOutputPipe(OutputPipe& pipe);

}  // namespace velmora::platform
