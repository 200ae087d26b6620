// Child processes: started from an argument list (never through a shell),
// standard input from the null device, standard output and standard error
// on pipes. A child never outlives the service, and kill() is the hard kill.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"

namespace velmora::platform {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // kills and reaps a child still running

  // Blocking reads from the child's pipes: the number of bytes read, 0 at
  // end of stream, -1 on error. Each pipe may be read from its own thread.
  virtual long readStdout(char* buffer, std::size_t size) = 0;
  virtual long readStderr(char* buffer, std::size_t size) = 0;

  // Hard kill (SIGKILL / TerminateProcess). Safe from any thread, at any
  // time, more than once, also after the child has ended.
  virtual void kill() = 0;

  // Waits for the child to end. Returns no error for exit status 0;
  // otherwise "exit status N" (or "signal: killed" and the like).
  virtual Error wait() = 0;
};

// Starts `program` with `args` (not including the program itself). On
// Linux the child is killed when the thread that started it ends, so start
// a child on the thread that waits for it (a request's own thread). A
// program name without a directory is looked up on the search path. A
// start failure (missing file, not executable) is reported here, with the
// system's text, e.g. exec: "powershell": executable file not found in $PATH
Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args);

// What runCollected gives back.
struct CollectedRun {
  std::string output;       // whole standard output
  std::string errorOutput;  // whole standard error
  Error err;                // start failure or abnormal end, as wait() words it
  bool timedOut = false;    // the time limit ran out and the child was killed
  bool cancelled = false;   // the token fired and the child was killed
};

// Starts the program, reads both pipes to their end while it runs, and
// waits for it. The child is killed when `timeout` passes or `cancel` fires.
CollectedRun runCollected(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout, const CancelToken* cancel = nullptr);

}  // namespace velmora::platform
