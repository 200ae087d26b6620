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
  explicit TtyPort(int fd);
  // Restores the line settings, lifts the TIOCEXCL it set and closes the
  // descriptor (which also drops the flock).
  ~TtyPort();
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  // Non-blocking, close-on-exec, owned by this object.
  int fd() const { return fd_; }

  // Claims the device against other opens. A line that some program holds
  // exclusively (TIOCEXCL, which root could open all the same) or through
  // flock is busy, and is left exactly as its holder set it.
  Error claim();
  // Saves the current line settings, then sets the raw ones at `speed`.
  Error configure(speed_t speed);

 private:
  friend void restoreOpenLines();
  // Gives the line its settings back and lifts the TIOCEXCL this open set.
  void giveBack();

  int fd_;
  bool exclusive_ = false;
  std::optional<termios> original_;  // set once the settings were read
};

// Gives every line still open its settings back and lifts the TIOCEXCL
// each open set, for a process that ends without closing them; every
// later claim or configure fails. Call it only on the way out.
void restoreOpenLines();

// Opens and claims the device `name` and sets it up for reading at
// `baudRate`, with the errors openSerialLine documents.
Result<std::unique_ptr<TtyPort>> openTtyPort(const std::string& name, int baudRate);

}  // namespace velmora::platform
