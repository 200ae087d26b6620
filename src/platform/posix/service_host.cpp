// On POSIX systems the program is always a console program; a unit manager
// such as systemd stops it with SIGTERM, a terminal with SIGINT (Ctrl+C).
// Both are taken by a thread of their own through sigwait, so nothing runs
// in a signal handler: the first starts the orderly stop, a second one (or
// the stop outlasting its deadline) ends the process at once, after giving
// the open serial lines back and killing the children's process groups.
#include "platform/service_host.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/host_stop.hpp"
#include "platform/process.hpp"

#include "platform/posix/tty_port.hpp"

namespace velmora::platform {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Blocked before any other thread starts, so that every thread inherits
// the mask and only the waiting thread takes the signals (children start
// with an empty mask). Without that thread they stay as they were: fatal.
void takeStopSignals(const HostStop& stop) {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread([stop, set] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) stop.request();
      }
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace

int runHosted(const std::string&, const std::function<int(HostControl&)>& body,
              const std::function<void()>& beforeForcedEnd) {
  HostControl console;
  HostStop stop(console.stop, [&beforeForcedEnd] {
    restoreOpenLines();
    endChildProcesses();
    beforeForcedEnd();
    ::_exit(1);
  });
  takeStopSignals(stop);
  int code = body(console);
  endChildProcesses();
  stop.returned();
  return code;
}

}  // namespace velmora::platform
