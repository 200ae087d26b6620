// Child processes, awaited on the io_context: started from an argument list
// (never through a shell), standard input from the null device, standard
// output and standard error on pipes. No thread is held while a child runs,
// a child never outlives the service, and kill() is the hard kill.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/task.hpp"

namespace velmora::platform {

// A child whose pipes and end are awaited. It leads a process group of its
// own (Linux) or sits in a job object of its own (Windows), so that kill()
// also reaches whatever it has started, e.g. the real program behind a
// wrapper script. Each pipe has one reader at a time and wait() one waiter
// at a time; kill() may be called from anywhere.
class ChildProcess {
 public:
  // Kills the child and what it started if still running. The caller does
  // not wait: the child is reaped in the background, on the io_context it
  // was started on.
  virtual ~ChildProcess() = default;

  // Reads from the child's standard output or standard error: the number of
  // bytes read (the buffer must not be empty), 0 at the end of the stream.
  // A cancelled read completes at once with an error.
  virtual Task<Result<std::size_t>> readStdout(std::span<char> buffer) = 0;
  virtual Task<Result<std::size_t>> readStderr(std::span<char> buffer) = 0;

  // Waits for the child to end. Returns no error for exit status 0;
  // otherwise "exit status N" (or "signal: killed" and the like), the same
  // answer on every later call. A cancelled wait completes at once with an
  // error and leaves the child running.
  virtual Task<Error> wait() = 0;

  // Hard kill (SIGKILL to the process group / TerminateJobObject). Safe at
  // any time, more than once, also after the child has ended.
  virtual void kill() = 0;
};

// Starts `program` with `args`, its pipes and end bound to the executor of
// the awaiting coroutine. A program name without a directory is looked up
// on the search path. On Linux the child is killed when the thread that
// started it ends. Awaits nothing: the child runs, or the start has failed,
// when this completes. A start failure (missing file, not executable) comes
// with the system's text, e.g.
// exec: "powershell": executable file not found in $PATH
Task<Result<std::unique_ptr<ChildProcess>>> startProcess(const std::string& program,
                                                         const std::vector<std::string>& args);

// Kills every child still running now, with whatever each has started
// (its process group, its job object): for a service that stops, also one
// that ends without waiting for its requests.
void endChildProcesses();

// What runCollected gives back.
struct CollectedRun {
  std::string output;       // whole standard output
  std::string errorOutput;  // whole standard error
  Error err;                // start failure or abnormal end, as wait() words it
  bool timedOut = false;    // the time limit ran out and the child was killed
  bool cancelled = false;   // the awaiting coroutine was cancelled and the
                            // child was killed
};

// Starts the program, reads both pipes to their end while it runs, and
// waits for it. When `timeout` passes or the awaiting coroutine is
// cancelled, the child is killed and still reaped before this completes; a
// cancellation never throws here.
Task<CollectedRun> runCollected(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout);

}  // namespace velmora::platform
