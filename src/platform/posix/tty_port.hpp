// An open serial line on POSIX systems, under the awaited SerialLine: the
// checks before the open, raw line settings, exclusive access, and a close
// that gives the line back as it was found.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace velmora::platform {

class TtyPort {
 public:
  explicit TtyPort(int fd) : fd_(fd) {}
  // Restores the line settings, lifts TIOCEXCL and closes the descriptor
  // (which also drops the flock).
  ~TtyPort();
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  // Non-blocking, close-on-exec, owned by this object.
  int fd() const { return fd_; }

  // Claims the device against other opens: flock first, so that a device
  // held by someone else is left exactly as its holder set it.
  Error claim();
  // Saves the current line settings, then sets the raw ones at `speed`.
  Error configure(speed_t speed);

 private:
  int fd_;
  bool exclusive_ = false;
  std::optional<termios> original_;  // set once the settings were read
};

// Opens and claims the device `name` and sets it up for reading at
// `baudRate`, with the errors openSerialLine documents.
Result<std::unique_ptr<TtyPort>> openTtyPort(const std::string& name, int baudRate);

}  // namespace velmora::platform
