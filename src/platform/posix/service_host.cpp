// On POSIX systems the program is always a console program; a unit manager
// such as systemd stops it with SIGTERM, a terminal with SIGINT (Ctrl+C).
// Both are blocked in every thread from the start and taken through a
// signalfd on the program's io_context, so nothing runs in a signal handler
// and no thread waits for them while the program serves. The first starts
// the orderly stop; a second one (taken by a thread of the stop's own), or
// the stop outlasting its deadline, ends the process at once, after giving
// the open serial lines back and killing the children's process groups.
#include "platform/service_host.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <system_error>
#include <thread>

#include "platform/await_tuple.hpp"
#include "platform/host_stop.hpp"
#include "platform/process.hpp"

#include "platform/posix/tty_port.hpp"

namespace velmora::platform {
namespace {

namespace asio = boost::asio;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// A signal after the first ends the process at once.
void forceOnLaterSignals(const HostStop& stop) {
  try {
    std::thread([stop] {
      sigset_t set = stopSignals();
      int signal = 0;
      while (sigwait(&set, &signal) != 0) {
      }
      stop.force();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the deadline still ends a stop that hangs.
  }
}

// Without the watch, the signals end the process as they did before it:
// unblocked in this thread, they are delivered to it.
void letSignalsEndTheProcess() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Task<void> takeStopSignals(HostStop stop) {
  sigset_t set = stopSignals();
  int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    letSignalsEndTheProcess();
    co_return;
  }
  asio::posix::stream_descriptor signals(co_await asio::this_coro::executor);
  boost::system::error_code assignErr;
  signals.assign(fd, assignErr);
  if (assignErr) {
    ::close(fd);
    letSignalsEndTheProcess();
    co_return;
  }
  signalfd_siginfo taken{};
  auto [err, size] =
      co_await asio::async_read(signals, asio::buffer(&taken, sizeof taken), awaitTuple);
  if (err) co_return;  // the program stopped for another reason
  forceOnLaterSignals(stop);
  stop.begin();
}

}  // namespace

int runHosted(const std::string&, const std::function<int(HostControl&)>& body,
              const std::function<void()>& beforeForcedEnd) {
  // Before any other thread starts, so that every thread inherits the mask
  // (children start with an empty one).
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  HostControl console;
  HostStop stop(console.stop, [&beforeForcedEnd] {
    restoreOpenLines();
    endChildProcesses();
    beforeForcedEnd();
    ::_exit(1);
  });
  console.watchStop = [stop] { return takeStopSignals(stop); };
  int code = body(console);
  endChildProcesses();
  stop.returned();
  return code;
}

}  // namespace velmora::platform
