// Starting a child program on Windows: CreateProcessW with a command line
// that the C runtime reads back as the same arguments, standard input from
// NUL, and only the three standard handles inherited, even while other
// threads start children of their own. The child starts suspended, so that
// it can be put into a job object before it runs a single instruction.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/windows/handle.hpp"

namespace velmora::platform {

struct SuspendedChild {
  Handle process;
  Handle thread;  // ResumeThread lets it run
};

// `path` is the program as resolveProgram found it, `out` and `err` the
// inheritable handles that become the child's standard output and error.
Result<SuspendedChild> startSuspended(const std::string& path, const std::string& program,
                                      const std::vector<std::string>& args, HANDLE out,
                                      HANDLE err);

// A failed step of a start, with the system's text for GetLastError():
// fork/exec C:\ffmpeg\ffmpeg.exe: access is denied
Error startFailure(const std::string& step, const std::string& path);

// How an ended process ended: no error for exit code 0, otherwise
// "exit status N".
Error exitStatusError(HANDLE process);

}  // namespace velmora::platform
