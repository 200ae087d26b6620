// Awaited serial lines on Windows. A read waits for a received character
// (an overlapped WaitCommEvent for EV_RXCHAR whose event the io_context
// watches), then reads exactly what the driver holds, so the read itself
// never waits: wine, unlike Windows, makes a plain read with the port's
// time-outs wait for the whole buffer. A write is an overlapped WriteFile
// watched the same way. Each direction has an event of its own.
#include <windows.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/windows/object_handle.hpp>

#include <algorithm>
#include <functional>

#include "platform/io_wait.hpp"
#include "platform/serial_device.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/com_port.hpp"
#include "platform/windows/signalled_wait.hpp"

namespace velmora::platform {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// Awaits the end of an overlapped call that signals `event`, ending it
// early through `abort` when `timer` runs out or the coroutine is
// cancelled. Returns once the call is over, so its OVERLAPPED and buffer
// may go: no error when it ended by itself, else timed_out or
// operation_aborted (or the wait's own failure).
Task<error_code> finishOverlapped(asio::windows::object_handle& event, asio::steady_timer& timer,
                                  std::function<void()> abort) {
  auto [order, waitErr, timerErr] =
      co_await raceTimer(asyncWaitSignalled(event, abort, asio::deferred), timer);
  if (waitErr && waitErr != asio::error::operation_aborted) {
    // The watch failed, not the call: end the call and wait it out here.
    abort();
    ::WaitForSingleObject(event.native_handle(), INFINITE);
    co_return waitErr;
  }
  if (timerWon(order, timerErr)) co_return asio::error::timed_out;
  co_return waitErr;
}

class WindowsSerialLine : public SerialLine {
 public:
  WindowsSerialLine(HANDLE port, const asio::any_io_executor& executor)
      : port_(port), readEvent_(executor), writeEvent_(executor) {}
  WindowsSerialLine(const WindowsSerialLine&) = delete;
  WindowsSerialLine& operator=(const WindowsSerialLine&) = delete;

  // Makes the two manual-reset events the overlapped calls signal.
  Error createEvents() {
    for (auto* event : {&readEvent_, &writeEvent_}) {
      HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (made == nullptr) return Error(systemErrorText(::GetLastError()));
      error_code err;
      event->assign(made, err);
      if (err) {
        ::CloseHandle(made);
        return ioError(err);
      }
    }
    return {};
  }

  Task<SerialRead> read(char* buffer, std::size_t size,
                        std::chrono::milliseconds timeout) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    const HANDLE port = port_.get();
    for (;;) {
      if (co_await cancelRequested()) co_return aborted();
      // Setting the mask clears the events seen so far; a character that
      // comes after the look at the queue below still ends the wait.
      if (!::SetCommMask(port, EV_RXCHAR)) co_return failed(::GetLastError());
      DWORD errors = 0;
      COMSTAT status{};
      if (!::ClearCommError(port, &errors, &status)) co_return failed(::GetLastError());
      if (status.cbInQue > 0) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, status.cbInQue));
        co_return co_await readQueued(buffer, want, timer);
      }
      if (timer.expiry() <= asio::steady_timer::clock_type::now()) co_return SerialRead{0, {}, true};

      OVERLAPPED ov = overlapped(readEvent_);
      DWORD mask = 0;
      if (::WaitCommEvent(port, &mask, &ov)) continue;
      DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING) co_return failed(code);
      // Changing the mask ends a pending WaitCommEvent at once (wine does
      // not cancel it otherwise); the cancel covers the rest.
      error_code err = co_await finishOverlapped(readEvent_, timer, [port, &ov] {
        ::SetCommMask(port, 0);
        ::CancelIoEx(port, &ov);
      });
      if (err == asio::error::operation_aborted) co_return aborted();
      if (err && err != asio::error::timed_out) co_return SerialRead{0, ioError(err), false};
      // A character came, or the time ran out: either way the queue is
      // looked at once more, so bytes that came as time ran out are kept.
    }
  }

  Task<Error> write(std::string_view bytes, std::chrono::milliseconds timeout) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    const HANDLE port = port_.get();
    while (!bytes.empty()) {
      if (co_await cancelRequested()) co_return ioError(asio::error::operation_aborted);
      OVERLAPPED ov = overlapped(writeEvent_);
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
      DWORD put = 0;
      if (!::WriteFile(port, bytes.data(), chunk, &put, &ov)) {
        DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) co_return Error(systemErrorText(code));
        error_code err =
            co_await finishOverlapped(writeEvent_, timer, [port, &ov] { ::CancelIoEx(port, &ov); });
        if (!::GetOverlappedResult(port, &ov, &put, FALSE)) {
          code = ::GetLastError();
          if (err == asio::error::timed_out) co_return Error(errSerialWriteTimeout);
          if (err) co_return ioError(err);
          co_return Error(systemErrorText(code));
        }
      }
      bytes.remove_prefix(put);
    }
    co_return Error();
  }

  Error discardInput() override {
    if (!::PurgeComm(port_.get(), PURGE_RXCLEAR)) return Error(systemErrorText(::GetLastError()));
    return {};
  }

 private:
  static SerialRead failed(DWORD code) { return {0, Error(systemErrorText(code)), false}; }
  static SerialRead aborted() { return {0, ioError(asio::error::operation_aborted), false}; }

  // A fresh OVERLAPPED that signals `event` (reset here) when its call ends.
  static OVERLAPPED overlapped(asio::windows::object_handle& event) {
    OVERLAPPED ov{};
    ov.hEvent = event.native_handle();
    ::ResetEvent(ov.hEvent);
    return ov;
  }

  // Reads bytes that are already in the driver's queue.
  Task<SerialRead> readQueued(char* buffer, DWORD count, asio::steady_timer& timer) {
    const HANDLE port = port_.get();
    OVERLAPPED ov = overlapped(readEvent_);
    DWORD got = 0;
    if (::ReadFile(port, buffer, count, &got, &ov)) co_return SerialRead{got, {}, false};
    DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) co_return failed(code);
    error_code err =
        co_await finishOverlapped(readEvent_, timer, [port, &ov] { ::CancelIoEx(port, &ov); });
    if (::GetOverlappedResult(port, &ov, &got, FALSE) || got > 0) {
      co_return SerialRead{got, {}, false};
    }
    if (err == asio::error::operation_aborted) co_return aborted();
    if (err == asio::error::timed_out) co_return SerialRead{0, {}, true};
    co_return failed(::GetLastError());
  }

  Handle port_;
  asio::windows::object_handle readEvent_;
  asio::windows::object_handle writeEvent_;
};

}  // namespace

Task<Result<std::unique_ptr<SerialLine>>> openSerialLine(const std::string& name, int baudRate) {
  using Opened = Result<std::unique_ptr<SerialLine>>;
  Handle port;
  if (Error err = openComPort(name, baudRate, port)) co_return Opened{nullptr, err};
  auto line =
      std::make_unique<WindowsSerialLine>(port.release(), co_await asio::this_coro::executor);
  if (Error err = line->createEvents()) co_return Opened{nullptr, err};
  co_return Opened{std::move(line), {}};
}

}  // namespace velmora::platform
