// The console on POSIX systems. A pipe, a terminal or a socket is written
// without blocking: a terminal or pipe through a descriptor of our own
// opened non-blocking (setting O_NONBLOCK on the inherited one would change
// it for every process sharing it, the shell included), a socket with
// MSG_DONTWAIT. Where no descriptor of our own can be had, a write follows a
// poll that found room, one pipe buffer's worth at a time.
#include "platform/console.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/file_descriptor.hpp"

namespace velmora::platform {
namespace {

enum class WriteWay { ownNonBlocking, socketDontWait, pollFirst };

// Keeps SIGPIPE from ending the service when the console's reader is gone:
// blocked for this thread during a write, and one raised by it is taken
// back. The write then just fails with EPIPE.
class QuietBrokenPipe {
 public:
  QuietBrokenPipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~QuietBrokenPipe() {
    if (broken_) {
      timespec none{};
      sigtimedwait(&pipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void noteError(int code) { broken_ = broken_ || code == EPIPE; }

 private:
  sigset_t pipe_, old_;
  bool broken_ = false;
};

class NonBlockingConsole final : public ConsoleOutput {
 public:
  NonBlockingConsole(int fd, bool own, WriteWay way) : fd_(fd), own_(own ? fd : -1), way_(way) {}

  bool offer(std::string_view text) override {
    if (!flush()) return false;
    std::size_t done = writeSome(text);
    if (done == 0) return false;
    held_.assign(text.substr(done));
    return true;
  }

  bool flush() override {
    if (held_.empty()) return true;
    held_.erase(0, writeSome(held_));
    return held_.empty();
  }

 private:
  // Writes what the console takes now; returns how many bytes that was.
  std::size_t writeSome(std::string_view text) {
    QuietBrokenPipe quiet;
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = writeOnce(text.substr(done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0) quiet.noteError(errno);
        break;
      }
    }
    return done;
  }

  ssize_t writeOnce(std::string_view text) {
    switch (way_) {
      case WriteWay::ownNonBlocking:
        return ::write(fd_, text.data(), text.size());
      case WriteWay::socketDontWait:
        return ::send(fd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      case WriteWay::pollFirst: {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return 0;
        // With room for one more pipe buffer, a write of at most PIPE_BUF
        // bytes goes through whole at once.
        return ::write(fd_, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
      }
    }
    return -1;
  }

  int fd_;
  FileDescriptor own_;
  WriteWay way_;
  std::string held_;  // the rest of an entry the console took only part of
};

}  // namespace

std::unique_ptr<ConsoleOutput> openConsoleOutput(std::FILE* stream) {
  std::fflush(stream);
  int fd = ::fileno(stream);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISREG(info.st_mode))
    return std::make_unique<FileConsoleOutput>(stream);
  if (S_ISSOCK(info.st_mode))
    return std::make_unique<NonBlockingConsole>(fd, false, WriteWay::socketDontWait);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) return std::make_unique<NonBlockingConsole>(own, true, WriteWay::ownNonBlocking);
  return std::make_unique<NonBlockingConsole>(fd, false, WriteWay::pollFirst);
}

void switchOffConsoleSelection() {}

}  // namespace velmora::platform
