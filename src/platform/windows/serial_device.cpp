// Serial ports on Windows: opened through the device namespace (\\.\COM10
// works where plain COM10 would not), share mode 0 for exclusive access,
// overlapped reads so a read can be bounded in time and cancelled.
#include "platform/serial_device.hpp"

#include <windows.h>

#include "platform/windows/serial_text.hpp"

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
      return Error(windowsErrorText(code));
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

  SerialRead read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
    OVERLAPPED ov{};
    ov.hEvent = event_;
    ::ResetEvent(event_);
    DWORD got = 0;
    if (::ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, &ov)) {
      return {got, {}, false};
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) return {0, Error(windowsErrorText(code)), false};

    DWORD waited = ::WaitForSingleObject(event_, static_cast<DWORD>(timeout.count()));
    bool timedOut = waited != WAIT_OBJECT_0;
    if (timedOut) ::CancelIoEx(handle_, &ov);
    // Wait for the read to be over either way: the buffer and the
    // OVERLAPPED must not be touched by the driver after we return.
    if (::GetOverlappedResult(handle_, &ov, &got, TRUE)) return {got, {}, false};
    code = ::GetLastError();
    if (timedOut && code == ERROR_OPERATION_ABORTED) return {0, {}, true};
    return {0, Error(windowsErrorText(code)), false};
  }

 private:
  HANDLE handle_;
  HANDLE event_;
};

}  // namespace

Result<std::unique_ptr<SerialDevice>> openSerialDevice(const std::string& name, int baudRate) {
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
    return {nullptr, Error(windowsErrorText(code))};
  }
  return {std::make_unique<WindowsSerialDevice>(handle, event), {}};
}

}  // namespace velmora::platform
