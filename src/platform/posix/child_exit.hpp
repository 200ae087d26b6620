// Waiting for a child's end on the io_context without a thread: through a
// pidfd, which becomes readable when the child ends, or through SIGCHLD on
// kernels without pidfds (before 5.3). The child is not reaped until
// reap(): until then its pid and its process group stay ours, so a kill
// cannot reach a process that later took the number over.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "platform/task.hpp"

namespace velmora::platform {

class ChildExitWatch {
 public:
  enum class Way { pidfd, sigchld };

  // Watches `pid`, a child of this process that has not been reaped. With
  // Way::pidfd, SIGCHLD is the fallback when the kernel has no pidfds.
  static Result<std::unique_ptr<ChildExitWatch>> open(const boost::asio::any_io_executor& executor,
                                                       pid_t pid, Way way = Way::pidfd);

  // Completes with no error once the child has ended, or with the error of
  // a wait that was cancelled or failed.
  Task<boost::system::error_code> ended();

  // How the child ended, once it has; it stays unreaped.
  std::optional<siginfo_t> endState() const;

  // Reaps the child. Blocks until it has ended: call it after ended() or on
  // a child killed with SIGKILL.
  void reap() const;

  pid_t pid() const { return pid_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }

 private:
  ChildExitWatch(const boost::asio::any_io_executor& executor, pid_t pid)
      : executor_(executor), pid_(pid) {}

  boost::asio::any_io_executor executor_;
  pid_t pid_;
  std::optional<boost::asio::posix::stream_descriptor> pidfd_;
  std::optional<boost::asio::signal_set> sigchld_;
};

}  // namespace velmora::platform
