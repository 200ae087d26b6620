// A pseudo-terminal standing in for a scale (POSIX only): the test holds
// the master side and keeps the slave open itself, raw, as a scale's line
// would be; the code under test opens the slave by its path.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velmora::testing {

class PtyScale {
 public:
  PtyScale() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  ~PtyScale() {
    ::close(slave_);
    hangUp();
  }
  PtyScale(const PtyScale&) = delete;
  PtyScale& operator=(const PtyScale&) = delete;

  const std::string& path() const { return path_; }
  void send(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("short write to the pseudo-terminal");
    }
  }
  // What reached the scale (an echo would show up here).
  std::string received() {
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buf[256];
    ssize_t n = ::read(master_, buf, sizeof buf);
    ::fcntl(master_, F_SETFL, flags);
    return n > 0 ? std::string(buf, n) : "";
  }
  // Whether the line is in exclusive mode (TIOCEXCL).
  bool exclusive() const {
    int on = 0;
    ::ioctl(slave_, TIOCGEXCL, &on);
    return on != 0;
  }
  // The line's input speed (B9600 and the like).
  speed_t speed() const {
    termios tio{};
    ::tcgetattr(slave_, &tio);
    return ::cfgetispeed(&tio);
  }
  // The scale goes away: closing the master side hangs the line up.
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace velmora::testing
