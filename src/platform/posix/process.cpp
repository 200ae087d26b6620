// Child processes on Linux, waited for by blocking calls.
#include "platform/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/posix/child_start.hpp"
#include "platform/posix/exit_status.hpp"

namespace velmora::platform {

namespace {

class PosixChild : public ChildProcess {
 public:
  explicit PosixChild(StartedChild started)
      : pid_(started.pid), out_(std::move(started.out)), err_(std::move(started.err)) {}

  ~PosixChild() override {
    kill();
    wait();
  }

  long readStdout(char* buffer, std::size_t size) override { return readFrom(out_, buffer, size); }
  long readStderr(char* buffer, std::size_t size) override { return readFrom(err_, buffer, size); }

  void kill() override {
    // The pid is only signalled while it is certainly still ours: wait()
    // reaps under the same lock.
    std::lock_guard lock(mu_);
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

  Error wait() override {
    std::lock_guard waitLock(waitMu_);
    if (waited_) return result_;
    // Wait without reaping first, so kill() never hits a recycled pid.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard lock(mu_);
      info = reapChild(pid_);
      reaped_ = true;
    }
    waited_ = true;
    result_ = exitStatusError(info);
    return result_;
  }

 private:
  static long readFrom(const FileDescriptor& fd, char* buffer, std::size_t size) {
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

  pid_t pid_;
  FileDescriptor out_, err_;
  std::mutex mu_;      // guards reaped_ against kill()
  std::mutex waitMu_;  // one waiter at a time
  bool reaped_ = false;
  bool waited_ = false;
  Error result_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto started = startChild(program, args, ProcessGroup::inherited);
  if (started.err) return {nullptr, started.err};
  return {std::make_unique<PosixChild>(std::move(started.value)), {}};
}

}  // namespace velmora::platform
