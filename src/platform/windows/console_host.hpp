// The console program on Windows: Ctrl+C and Ctrl+Break, the console window
// closing and the system shutting down stop it in order.
#pragma once

#include <functional>

#include "platform/service_host.hpp"

namespace velmora::platform {

// runHosted for a process that the service manager did not start.
int runConsoleProgram(const std::function<int(HostControl&)>& body,
                      const std::function<void()>& beforeForcedEnd);

}  // namespace velmora::platform
