// Transitional: work that still blocks (serial reads, ffmpeg runs and their
// relays, the port scan, file writes) runs on a thread of its own, so that
// no I/O thread waits for it and a stream of hours holds no pool thread.
// The awaiting coroutine resumes on its own executor once the work has
// returned. Cancellation does not cut that wait short: the work may use the
// caller's frame, so it watches the request's cancel token and ends itself.
// This goes away once every caller awaits its I/O directly.
#pragma once

#include <functional>

#include "platform/task.hpp"

namespace velmora::platform {

// Runs `work` on a new thread and returns when it has returned. An exception
// thrown by `work`, or the failure to start the thread (std::system_error),
// is rethrown here.
Task<void> offloadBlocking(std::function<void()> work);

}  // namespace velmora::platform
