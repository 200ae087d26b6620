// Awaited serial lines on POSIX systems: the tty descriptor sits in the
// io_context's reactor (epoll), and a read is the reactor's read raced
// against a timer. The reactor only borrows the descriptor: the TtyPort
// closes it, after giving the line its settings back.
#include <termios.h>

#include <cerrno>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "platform/io_wait.hpp"
#include "platform/serial_device.hpp"
#include "platform/system_error.hpp"

#include "platform/posix/tty_port.hpp"

namespace velmora::platform {
namespace {

namespace asio = boost::asio;

class PosixSerialLine : public SerialLine {
 public:
  PosixSerialLine(std::unique_ptr<TtyPort> port, const asio::any_io_executor& executor)
      : port_(std::move(port)), line_(executor) {}
  ~PosixSerialLine() override {
    // Taken back from the reactor without closing it; port_ closes it.
    line_.release();
  }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  // Registers the descriptor with the reactor.
  Error attach() {
    boost::system::error_code err;
    line_.assign(port_->fd(), err);
    return err ? ioError(err) : Error();
  }

  // The reactor's read (rather than a wait for readability followed by a
  // read of our own) takes bytes that arrive at any moment, also those
  // that another I/O thread noticed just before this read was queued.
  Task<SerialRead> read(char* buffer, std::size_t size,
                        std::chrono::milliseconds timeout) override {
    if (co_await cancelRequested()) co_return aborted();
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto [order, readErr, count, timerErr] = co_await raceTimer(
        line_.async_read_some(asio::buffer(buffer, size), asio::deferred), timer);
    if (count > 0) co_return SerialRead{count, {}, false};
    if (!readErr || readErr == asio::error::eof) co_return SerialRead{};  // hang-up
    if (timerWon(order, timerErr)) co_return SerialRead{0, {}, true};
    co_return SerialRead{0, ioError(readErr), false};
  }

  Task<Error> write(std::string_view bytes, std::chrono::milliseconds timeout) override {
    if (co_await cancelRequested()) co_return ioError(asio::error::operation_aborted);
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto [order, writeErr, count, timerErr] = co_await raceTimer(
        asio::async_write(line_, asio::buffer(bytes.data(), bytes.size()), asio::deferred), timer);
    if (!writeErr) co_return Error();
    if (timerWon(order, timerErr)) co_return Error(errSerialWriteTimeout);
    co_return ioError(writeErr);
  }

  Error discardInput() override {
    if (::tcflush(port_->fd(), TCIFLUSH) != 0) return Error(systemErrorText(errno));
    return {};
  }

 private:
  static SerialRead aborted() { return {0, ioError(asio::error::operation_aborted), false}; }

  std::unique_ptr<TtyPort> port_;
  asio::posix::stream_descriptor line_;
};

}  // namespace

Task<Result<std::unique_ptr<SerialLine>>> openSerialLine(const std::string& name, int baudRate) {
  auto opened = openTtyPort(name, baudRate);
  using Opened = Result<std::unique_ptr<SerialLine>>;
  if (opened.err) co_return Opened{nullptr, opened.err};
  auto line = std::make_unique<PosixSerialLine>(std::move(opened.value),
                                                co_await asio::this_coro::executor);
  if (Error err = line->attach()) co_return Opened{nullptr, err};
  co_return Opened{std::move(line), {}};
}

}  // namespace velmora::platform
