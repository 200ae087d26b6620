#include "platform/windows/console_host.hpp"

#include <windows.h>

#include <optional>

#include "platform/host_stop.hpp"
#include "platform/process.hpp"

namespace velmora::platform {
namespace {

// The handler takes no context of ours: the one stop of this process.
std::optional<HostStop>& consoleStop() {
  static std::optional<HostStop> stop;
  return stop;
}

// Runs on a thread the system starts for each event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const HostStop& stop = *consoleStop();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop.request();  // a second one ends the process at once
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process once this returns (or after a few
      // seconds): hold it until the program has returned or the stop
      // deadline has ended it.
      stop.begin();
      stop.waitReturned(stopDeadline + std::chrono::seconds(1));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int runConsoleProgram(const std::function<int(HostControl&)>& body,
                      const std::function<void()>& beforeForcedEnd) {
  HostControl console;
  consoleStop().emplace(console.stop, [&beforeForcedEnd] {
    endChildProcesses();
    beforeForcedEnd();
    ::TerminateProcess(::GetCurrentProcess(), 1);
  });
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  int code = body(console);
  endChildProcesses();
  consoleStop()->returned();
  return code;
}

}  // namespace velmora::platform
