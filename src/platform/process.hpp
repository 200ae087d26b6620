// Child processes: started from an argument list (never through a shell),
// standard input from the null device, standard output and standard error
// on pipes. A child never outlives the service, and kill() is the hard kill.
//
// Two forms live here for now: the blocking one (platform::ChildProcess and
// its functions), and the awaited one (platform::async), which waits on the
// io_context and holds no thread while the child runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "platform/task.hpp"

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
  bool cancelled = false;   // the token fired, or the awaiting coroutine was
                            // cancelled, and the child was killed
};

// Starts the program, reads both pipes to their end while it runs, and
// waits for it. The child is killed when `timeout` passes or `cancel` fires.
CollectedRun runCollected(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout, const CancelToken* cancel = nullptr);

namespace async {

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

// Starts `program` with `args` as the blocking startProcess does (search
// path, start failures with the same texts, the child killed when the thread
// that started it ends on Linux), its pipes and end bound to the executor of
// the awaiting coroutine. Awaits nothing: the child runs, or the start has
// failed, when this completes.
Task<Result<std::unique_ptr<ChildProcess>>> startProcess(const std::string& program,
                                                         const std::vector<std::string>& args);

// Starts the program, reads both pipes to their end while it runs, and
// waits for it. When `timeout` passes or the awaiting coroutine is
// cancelled, the child is killed and still reaped before this completes; a
// cancellation never throws here.
Task<CollectedRun> runCollected(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout);

}  // namespace async

}  // namespace velmora::platform
