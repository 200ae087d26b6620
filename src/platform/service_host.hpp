// How the program runs: as a console program, or as a service of the
// system's service manager (Windows). The program's body is the same both
// ways; this tells it which, lets it report that it is up, and tells it
// when the service manager wants it to stop.
#pragma once

#include <functional>
#include <string>

#include "base/cancel.hpp"
#include "platform/task.hpp"

namespace velmora::platform {

struct HostControl {
  // True under the service manager: there is no console, and the working
  // folder is the executable's own folder.
  bool service = false;
  // Call once the program is serving (for a service: it reports running).
  std::function<void()> reportRunning = [] {};
  // Fires when the program is asked to stop: a service by the service
  // manager, also at system shutdown; a console program by SIGTERM or
  // SIGINT (POSIX), or by Ctrl+C, Ctrl+Break, its console window closing or
  // the system shutting down (Windows).
  CancelToken stop;
  // Await this on the program's io_context while it serves, and cancel it
  // when the program stops: on POSIX systems it takes the stop signals
  // (they wait until it runs). Empty where there is nothing to await (on
  // Windows the system calls in on threads of its own).
  std::function<Task<void>()> watchStop;
};

// Runs `body` and returns its exit code. When the service manager started
// this process, `body` runs as the service `serviceName`: a non-zero exit
// code is reported as a failure. Which of the two is decided at once,
// without waiting on the service manager, so a console start has no delay.
// On POSIX systems the program is always a console program (a unit manager
// such as systemd needs nothing more). Children still running when `body`
// returns are ended.
// A stop gives `body` a few seconds to return. When it has not by then, or
// a console program is asked to stop a second time, the process ends at
// once: the open serial lines get their settings back, the children are
// ended, `beforeForcedEnd` runs (it should be quick, e.g. writing out the
// log), and the exit code is 1 (a service reports stopped).
int runHosted(const std::string& serviceName, const std::function<int(HostControl&)>& body,
              const std::function<void()>& beforeForcedEnd = [] {});

}  // namespace velmora::platform
