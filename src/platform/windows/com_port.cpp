// Serial ports on Windows: opened through the device namespace (\\.\COM10
// works where plain COM10 would not), share mode 0 for exclusive access,
// overlapped I/O so that a read can be bounded in time and cancelled.
#include "platform/windows/com_port.hpp"

#include <windows.h>

#include "platform/serial_device.hpp"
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

}  // namespace

Error openComPort(const std::string& name, int baudRate, Handle& port) {
  if (!isOpenableSerialPortName(name)) return Error(errSerialPortNotFound);
  std::wstring path = L"\\\\.\\" + toWide(name);
  Handle opened(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr));
  if (!opened.get()) return openError(::GetLastError());
  if (::GetFileType(opened.get()) != FILE_TYPE_CHAR || !setLineSettings(opened.get(), baudRate)) {
    return Error(errInvalidSerialPort);
  }
  port.reset();
  *port.out() = opened.release();
  return {};
}

}  // namespace velmora::platform
