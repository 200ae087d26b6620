// Serial ports on Windows: opened through the device namespace (\\.\COM10
// works where plain COM10 would not), share mode 0 for exclusive access,
// overlapped reads so a read can be bounded in time and cancelled.
#include "platform/serial_device.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/system_error.hpp"
#include "platform/windows/serial_port_name.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {
namespace {

Error openError(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return Error(errSerialPortBusy);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Error(errSerialPortNotFound);
    default:
      return Error(systemErrorText(code));
  }
}

bool setLineSettings(HANDLE handle, int baudRate) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!::GetCommState(handle, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(baudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(handle, &dcb)) return false;

  // A read returns as soon as at least one byte is buffered, with all that
  // is buffered; with nothing buffered it waits (the largest constant the
  // driver accepts with these two set to MAXDWORD is MAXDWORD - 1).
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  return ::SetCommTimeouts(handle, &timeouts) != 0;
}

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
  if (!isOpenableSerialPortName(name)) return {nullptr, Error(errSerialPortNotFound)};
  std::wstring path = L"\\\\.\\" + toWide(name);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, openError(::GetLastError())};
  if (::GetFileType(handle) != FILE_TYPE_CHAR || !setLineSettings(handle, baudRate)) {
    ::CloseHandle(handle);
    return {nullptr, Error(errInvalidSerialPort)};
  }
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    return {nullptr, Error(systemErrorText(code))};
  }
  return {std::make_unique<WindowsSerialDevice>(handle, event), {}};
}

}  // namespace velmora::platform
