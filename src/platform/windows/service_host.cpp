// Running under the Windows service manager: the dispatcher connection, the
// status reports, and stop and shutdown requests. A stop ends the children
// at once and gives the program a few seconds to finish serving; after that
// the service reports stopped and the process ends regardless. Started any
// other way, the program is the console program (console_host).
#include "platform/service_host.hpp"

#include <windows.h>

#include <mutex>
#include <optional>

#include "platform/executable.hpp"
#include "platform/host_stop.hpp"
#include "platform/process.hpp"
#include "platform/windows/console_host.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/service_parent.hpp"

namespace velmora::platform {
namespace {

// Start-up scans the ports (a PowerShell query) before it listens.
constexpr DWORD startWaitHintMs = 30000;
constexpr DWORD stopWaitHintMs = 6000;  // more than the stop deadline

// The one service of this process. The service manager's callbacks take no
// context of ours, so it lives here.
struct Service {
  std::wstring name;
  const std::function<int(HostControl&)>* body = nullptr;
  const std::function<void()>* beforeForcedEnd = nullptr;
  HostControl control;
  std::optional<HostStop> stop;  // set before the dispatcher starts
  int exitCode = 0;

  std::mutex mu;  // guards what follows
  SERVICE_STATUS_HANDLE handle = nullptr;
  DWORD checkPoint = 0;
  bool stopped = false;  // nothing is reported after SERVICE_STOPPED
};

Service& service() {
  static Service s;
  return s;
}

void report(DWORD state, DWORD waitHintMs = 0, int exitCode = 0) {
  Service& s = service();
  std::lock_guard lock(s.mu);
  if (!s.handle || s.stopped) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  if (state == SERVICE_RUNNING)
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  if (exitCode != 0) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
  }
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    status.dwCheckPoint = ++s.checkPoint;
    status.dwWaitHint = waitHintMs;
  }
  ::SetServiceStatus(s.handle, &status);
  if (state == SERVICE_STOPPED) s.stopped = true;
}

// The log, the camera key and camera.json live beside the executable (the
// service manager starts services in the system folder).
void moveToExecutableFolder() {
  auto [path, err] = executablePath();
  if (err) return;
  std::wstring folder = toWide(path);
  std::size_t slash = folder.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return;
  folder.resize(slash + 1);
  ::SetCurrentDirectoryW(folder.c_str());
}

// A request still running when the stop deadline passes does not hold up
// the stop: the process ends without waiting for it.
void endAtOnce() {
  endChildProcesses();
  (*service().beforeForcedEnd)();
  report(SERVICE_STOPPED);
  ::TerminateProcess(::GetCurrentProcess(), 0);
}

// Called on the dispatcher's thread, one control at a time.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (service().stop->begun()) return NO_ERROR;
      report(SERVICE_STOP_PENDING, stopWaitHintMs);
      endChildProcesses();
      service().stop->begin();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  Service& s = service();
  SERVICE_STATUS_HANDLE handle =
      ::RegisterServiceCtrlHandlerExW(s.name.c_str(), onControl, nullptr);
  if (!handle) {
    s.exitCode = 1;
    return;
  }
  {
    std::lock_guard lock(s.mu);
    s.handle = handle;
  }
  report(SERVICE_START_PENDING, startWaitHintMs);
  moveToExecutableFolder();
  s.control.reportRunning = [] { report(SERVICE_RUNNING); };
  s.exitCode = (*s.body)(s.control);
  endChildProcesses();
  s.stop->returned();
  report(SERVICE_STOPPED, 0, s.exitCode);
}

}  // namespace

int runHosted(const std::string& serviceName, const std::function<int(HostControl&)>& body,
              const std::function<void()>& beforeForcedEnd) {
  if (startedByServiceManager()) {
    Service& s = service();
    s.name = toWide(serviceName);
    s.body = &body;
    s.beforeForcedEnd = &beforeForcedEnd;
    s.control.service = true;
    s.stop.emplace(s.control.stop, endAtOnce);
    SERVICE_TABLE_ENTRYW table[] = {{s.name.data(), serviceMain}, {nullptr, nullptr}};
    if (::StartServiceCtrlDispatcherW(table)) return s.exitCode;
    // The service manager did not take this process after all.
  }
  return runConsoleProgram(body, beforeForcedEnd);
}

}  // namespace velmora::platform
