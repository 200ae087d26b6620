#include "platform/posix/exit_status.hpp"

#include <string>

namespace velmora::platform {

namespace {

std::string signalName(int sig) {
  switch (sig) {
    case SIGKILL:
      return "killed";
    case SIGTERM:
      return "terminated";
    case SIGINT:
      return "interrupt";
    case SIGHUP:
      return "hangup";
    case SIGPIPE:
      return "broken pipe";
    case SIGSEGV:
      return "segmentation fault";
    case SIGABRT:
      return "aborted";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating point exception";
    case SIGILL:
      return "illegal instruction";
    case SIGQUIT:
      return "quit";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace

Error exitStatusError(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return info.si_status == 0 ? Error() : Error("exit status " + std::to_string(info.si_status));
    case CLD_KILLED:
      return Error("signal: " + signalName(info.si_status));
    case CLD_DUMPED:
      return Error("signal: " + signalName(info.si_status) + " (core dumped)");
    default:
      return Error("exit status unknown");
  }
}

}  // namespace velmora::platform
