// Awaited work for the start-up, before the server runs: the task runs to
// its end on the calling thread, on an io_context of its own.
#pragma once

#include "platform/task.hpp"

namespace velmora::platform {

// Returns once `task` has ended; an exception it throws is rethrown here.
void runHere(Task<void> task);

}  // namespace velmora::platform
