// Whether the service manager started this process, decided from the
// parent process alone: asking the service dispatcher from a console
// program takes seconds to fail on some systems (wine).
#pragma once

namespace velmora::platform {

// True when the parent process is the system's own services.exe.
bool startedByServiceManager();

}  // namespace velmora::platform
