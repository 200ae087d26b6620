// The job object that holds every child process of the service (ffmpeg,
// powershell). Closing its last handle, which happens when the process ends
// however it ends, kills them all.
#pragma once

#include <windows.h>

namespace velmora::platform {

// The job, created on first use; null when the system refused one.
HANDLE childJob();

// Kills every child still running now (a service that is stopping).
void endChildProcesses();

}  // namespace velmora::platform
