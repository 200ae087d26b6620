#include "platform/posix/child_exit.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>

#include "platform/await_tuple.hpp"
#include "platform/io_error.hpp"
#include "platform/posix/child_start.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace velmora::platform {

namespace asio = boost::asio;

Result<std::unique_ptr<ChildExitWatch>> ChildExitWatch::open(const asio::any_io_executor& executor,
                                                             pid_t pid, Way way) {
  std::unique_ptr<ChildExitWatch> watch(new ChildExitWatch(executor, pid));
  try {
    if (way == Way::pidfd) {
      FileDescriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
      if (pidfd.get() >= 0) {
        watch->pidfd_.emplace(executor, pidfd.get());
        pidfd.release();
        return {std::move(watch), {}};
      }
      // Kernels before 5.3, or a sandbox that forbids the call.
      if (errno != ENOSYS && errno != EPERM) return {nullptr, Error(systemErrorText(errno))};
    }
    watch->sigchld_.emplace(executor, SIGCHLD);
  } catch (const boost::system::system_error& e) {
    return {nullptr, ioError(e.code())};
  }
  return {std::move(watch), {}};
}

Task<boost::system::error_code> ChildExitWatch::ended() {
  // A SIGCHLD that arrives between the check and the wait is kept for the
  // signal set, and a pidfd that is already readable completes the wait at
  // once, so no end is missed.
  while (!endState()) {
    boost::system::error_code ec;
    if (pidfd_) {
      std::tie(ec) =
          co_await pidfd_->async_wait(asio::posix::stream_descriptor::wait_read, awaitTuple);
    } else {
      std::tie(ec, std::ignore) = co_await sigchld_->async_wait(awaitTuple);
    }
    if (ec) co_return ec;
  }
  co_return boost::system::error_code();
}

std::optional<siginfo_t> ChildExitWatch::endState() const {
  siginfo_t info{};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) != 0 &&
         errno == EINTR) {
  }
  // Not waitable any more (reaped elsewhere): ended, with an unknown status.
  if (rc != 0) return siginfo_t{};
  if (info.si_pid == 0) return std::nullopt;
  return info;
}

void ChildExitWatch::reap() const { reapChild(pid_); }

}  // namespace velmora::platform
