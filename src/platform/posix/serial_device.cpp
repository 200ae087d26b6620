// Blocking reads of a serial port on POSIX systems, bounded by poll, so no
// thread is ever left blocked in read().
#include "platform/serial_device.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.hpp"

#include "platform/posix/tty_port.hpp"

namespace velmora::platform {
namespace {

class PosixSerialDevice : public SerialDevice {
 public:
  explicit PosixSerialDevice(std::unique_ptr<TtyPort> port) : port_(std::move(port)) {}

  SerialRead read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      pollfd pfd{port_->fd(), POLLIN, 0};
      int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {0, Error(systemErrorText(errno)), false};
      }
      if (ready == 0) return {0, {}, true};
      ssize_t n = ::read(port_->fd(), buffer, size);
      if (n >= 0) return {static_cast<std::size_t>(n), {}, false};
      if (errno != EAGAIN && errno != EINTR) return {0, Error(systemErrorText(errno)), false};
    }
  }

 private:
  std::unique_ptr<TtyPort> port_;
};

}  // namespace

Result<std::unique_ptr<SerialDevice>> openSerialDevice(const std::string& name, int baudRate) {
  auto opened = openTtyPort(name, baudRate);
  if (opened.err) return {nullptr, opened.err};
  return {std::make_unique<PosixSerialDevice>(std::move(opened.value)), {}};
}

}  // namespace velmora::platform
