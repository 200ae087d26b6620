// Starting a child program on Linux: a vfork-style clone and exec, standard
// input from /dev/null, standard output and standard error on pipes, no
// other descriptor of the service passed on. The child reports a failed
// exec back before the parent goes on, so a failed start is known at once.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace velmora::platform {

struct StartedChild {
  pid_t pid = -1;
  std::string path;    // the program as run (after the search-path lookup)
  FileDescriptor out;  // read end of the child's standard output
  FileDescriptor err;  // read end of the child's standard error
};

// The child leads a process group of its own, so that one kill(-pid, ...)
// reaches everything it starts in turn. Start failures read like:
// fork/exec /usr/bin/ffmpeg: permission denied, or
// exec: "ffmpeg": executable file not found in $PATH
Result<StartedChild> startChild(const std::string& program,
                                const std::vector<std::string>& args);

// Waits for the child to end and reaps it. Only for a child that has ended
// or is about to (killed with SIGKILL): the wait blocks.
siginfo_t reapChild(pid_t pid);

}  // namespace velmora::platform
