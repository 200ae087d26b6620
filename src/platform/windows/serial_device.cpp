// Blocking reads of a serial port on Windows, on the calling thread.
#include "platform/serial_device.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.hpp"
#include "platform/windows/com_port.hpp"

namespace velmora::platform {
namespace {

class WindowsSerialDevice : public SerialDevice {
 public:
  WindowsSerialDevice(HANDLE handle, HANDLE event) : handle_(handle), event_(event) {}
  ~WindowsSerialDevice() override {
    ::CloseHandle(handle_);
    ::CloseHandle(event_);
  }
  WindowsSerialDevice(const WindowsSerialDevice&) = delete;
  WindowsSerialDevice& operator=(const WindowsSerialDevice&) = delete;

  // Waits for a received character (EV_RXCHAR), then reads exactly what
  // the driver holds, so the read itself never waits. (Wine, unlike
  // Windows, makes a plain read with these time-outs wait for the whole
  // buffer.)
  SerialRead read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    if (!::SetCommMask(handle_, EV_RXCHAR)) return failed(::GetLastError());
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!::ClearCommError(handle_, &errors, &status)) return failed(::GetLastError());
      if (status.cbInQue > 0) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, status.cbInQue));
        return readQueued(buffer, want);
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {0, {}, true};
      OVERLAPPED ov{};
      ov.hEvent = event_;
      ::ResetEvent(event_);
      DWORD mask = 0;
      if (!::WaitCommEvent(handle_, &mask, &ov)) {
        DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) return failed(code);
        if (::WaitForSingleObject(event_, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
          // Changing the mask ends a pending WaitCommEvent at once (wine
          // does not cancel it otherwise); the cancel covers the rest.
          ::SetCommMask(handle_, 0);
          ::CancelIoEx(handle_, &ov);
        }
        // The wait must be over before `ov` goes out of scope.
        DWORD ignored = 0;
        ::GetOverlappedResult(handle_, &ov, &ignored, TRUE);
      }
    }
  }

 private:
  static SerialRead failed(DWORD code) { return {0, Error(systemErrorText(code)), false}; }

  // Reads bytes that are already in the driver's queue.
  SerialRead readQueued(char* buffer, DWORD count) {
    OVERLAPPED ov{};
    ov.hEvent = event_;
    ::ResetEvent(event_);
    DWORD got = 0;
    if (::ReadFile(handle_, buffer, count, &got, &ov)) return {got, {}, false};
    DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) return failed(code);
    if (::GetOverlappedResult(handle_, &ov, &got, TRUE)) return {got, {}, false};
    return failed(::GetLastError());
  }

  HANDLE handle_;
  HANDLE event_;
};

}  // namespace

Result<std::unique_ptr<SerialDevice>> openSerialDevice(const std::string& name, int baudRate) {
  Handle port;
  if (Error err = openComPort(name, baudRate, port)) return {nullptr, err};
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return {nullptr, Error(systemErrorText(::GetLastError()))};
  return {std::make_unique<WindowsSerialDevice>(port.release(), event), {}};
}

}  // namespace velmora::platform
