// How the program runs: as a console program, or as a service of the
// system's service manager (Windows). The program's body is the same both
// ways; this tells it which, lets it report that it is up, and tells it
// when the service manager wants it to stop.
#pragma once

#include <functional>
#include <string>

#include "base/cancel.hpp"

namespace velmora::platform {

struct HostControl {
  // True under the service manager: there is no console, and the working
  // folder is the executable's own folder.
  bool service = false;
  // Call once the program is serving (for a service: it reports running).
  std::function<void()> reportRunning = [] {};
  // Fires when the service manager asks the service to stop, also at system
  // shutdown. Never fires for a console program.
  CancelToken stop;
};

// Runs `body` and returns its exit code. When the service manager started
// this process, `body` runs as the service `serviceName`: a non-zero exit
// code is reported as a failure, and children still running at the end are
// ended. Which of the two is decided at once, without waiting on the service
// manager, so a console start has no delay. On POSIX systems the program is
// always a console program (a unit manager such as systemd needs nothing
// more). `beforeForcedEnd` runs when a stopping service ends without
// waiting for `body` any longer (it should be quick, e.g. writing out the
// log).
int runHosted(const std::string& serviceName, const std::function<int(HostControl&)>& body,
              const std::function<void()>& beforeForcedEnd = [] {});

}  // namespace velmora::platform
