#include "platform/posix/child_start.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/executable.hpp"
#include "platform/posix/child_groups.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

namespace {

// The child shares the service's memory until exec, so it makes its system
// calls itself (syscall), never through a C library function that a
// sanitizer wraps: the wrappers of sigaction, dup2 and _exit keep the
// sanitizer's books, which are the service's too. For the same reason it
// is left out of ThreadSanitizer's instrumentation.
#define VELMORA_CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))

// The kernel's form of a signal action; only the handler is looked at, and
// an action of all zeroes is the default one.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};
// The kernel's signal set: 64 signals.
constexpr unsigned long kernelSignalSetSize = sizeof(unsigned long);

// Marks every descriptor from 3 up as close-on-exec, so only the three
// standard streams reach the program.
VELMORA_CHILD_CODE void closeOtherDescriptorsOnExec() {
#if defined(SYS_close_range)
  constexpr unsigned int closeRangeCloexec = 1u << 2;
  if (syscall(SYS_close_range, 3u, ~0u, closeRangeCloexec) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (long fd = 3; fd < max; ++fd) syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

// A child's standard output pipe holds this much where the system allows
// it (a pipe holds 64 KiB by default): a child that writes faster than its
// output is read, such as ffmpeg ahead of a stream's client, then waits
// less often, and each read can take more at once. Pipe memory is only
// used while it holds bytes.
constexpr int outputPipeSize = 1 << 20;

// Best effort: a system whose limits refuse the size keeps the default.
void widenOutputPipe(int fd) {
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, outputPipeSize);
#else
  (void)fd;
#endif
}

// What the child needs between clone and exec, prepared by the parent;
// `error` is how the child reports a failed exec back (the memory is shared
// until exec).
struct ChildSetup {
  const char* path;
  char* const* argv;
  int in, out, err;
  pid_t parent;
  int error = 0;
};

// Ends the child after a failed step, telling the parent why.
[[noreturn]] VELMORA_CHILD_CODE void failChild(ChildSetup* setup) {
  setup->error = errno;
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Runs in the child on its own small stack, sharing the parent's memory
// until exec (the parent's thread waits meanwhile), so it only makes system
// calls and writes nothing but `error`.
VELMORA_CHILD_CODE int runChild(void* arg) {
  auto* setup = static_cast<ChildSetup*>(arg);
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // The parent may have died before the line above took effect.
  if (syscall(SYS_getppid) != setup->parent) syscall(SYS_exit_group, 127);
  if (syscall(SYS_setpgid, 0, 0) != 0) failChild(setup);

  // The service's signal handlers must not run here, and the program
  // starts with default dispositions (a server usually ignores SIGPIPE).
  for (int sig = 1; sig <= 64; ++sig) {
    KernelSignalAction action{};
    if (syscall(SYS_rt_sigaction, sig, nullptr, &action, kernelSignalSetSize) != 0) continue;
    if (action.handler != SIG_DFL && (action.handler != SIG_IGN || sig == SIGPIPE)) {
      const KernelSignalAction byDefault{};
      syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, kernelSignalSetSize);
    }
  }
  const unsigned long noSignals = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, kernelSignalSetSize);

  // Copies above 2 first, so that no descriptor is overwritten before it
  // has been moved (the service may run with a standard stream closed).
  const int streams[3] = {setup->in, setup->out, setup->err};
  int high[3];
  for (int i = 0; i < 3; ++i) {
    long copy = syscall(SYS_fcntl, streams[i], F_DUPFD_CLOEXEC, 3);
    if (copy < 0) failChild(setup);
    high[i] = static_cast<int>(copy);
  }
  for (int target = 0; target < 3; ++target) {
    if (syscall(SYS_dup3, high[target], target, 0) != target) failChild(setup);
  }
  closeOtherDescriptorsOnExec();
  syscall(SYS_execve, setup->path, setup->argv, environ);
  failChild(setup);
}

// glibc's clone under its own name. A ThreadSanitizer build replaces
// `clone` with a wrapper made for fork-like children: it resets the
// sanitizer's books in the child, which a child that shares the service's
// memory resets for the service too (the sanitizer runs vfork as a fork
// for this reason). This child touches none of those books.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

// Starts runChild in a new process the way vfork does: no copy of the
// service's memory, and back here only once the child has called exec or
// given up. Returns the pid, or -1 with errno set.
pid_t spawnChild(ChildSetup& setup) {
  constexpr std::size_t stackSize = 256 * 1024;
  void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // No signal handler of the service may run in the child before it has
  // reset them; signals stay pending for this thread meanwhile.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = __clone(runChild, static_cast<char*>(stack) + stackSize,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  int code = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  munmap(stack, stackSize);
  errno = code;
  return pid;
}

}  // namespace

Result<StartedChild> startChild(const std::string& program,
                                const std::vector<std::string>& args) {
  auto resolved = resolveProgram(program);
  if (resolved.err) return {{}, resolved.err};
  // A named variable, not a structured binding: clang's lambdas cannot capture those.
  const std::string& path = resolved.value;
  auto failure = [&](const std::string& step, int code) {
    return Result<StartedChild>{{}, Error(step + " " + path + ": " + systemErrorText(code))};
  };

  // Everything the child needs is made before it starts: it must not allocate.
  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  FileDescriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devNull.get() < 0) return failure("open /dev/null for", errno);
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return failure("pipe for", errno);
  FileDescriptor outRead(outPipe[0]), outWrite(outPipe[1]);
  widenOutputPipe(outRead.get());
  if (pipe2(errPipe, O_CLOEXEC) != 0) return failure("pipe for", errno);
  FileDescriptor errRead(errPipe[0]), errWrite(errPipe[1]);

  ChildSetup setup{path.c_str(), argv.data(), devNull.get(), outWrite.get(), errWrite.get(),
                   getpid()};
  pid_t pid = spawnChild(setup);
  if (pid < 0) return failure("fork/exec", errno);
  if (setup.error != 0) {
    // exec failed: the child has ended, reap it.
    reapChild(pid);
    return failure("fork/exec", setup.error);
  }
  addChildGroup(pid);
  return {{pid, path, std::move(outRead), std::move(errRead)}, {}};
}

siginfo_t reapChild(pid_t pid) {
  removeChildGroup(pid);
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
  }
  return info;
}

}  // namespace velmora::platform
