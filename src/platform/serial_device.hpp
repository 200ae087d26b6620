// One open serial port: 9600-style raw line settings, exclusive access,
// bounded reads and writes awaited on the service's io_context. Closing
// (destroying) it releases the device.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/task.hpp"

namespace velmora::platform {

// Texts of open failures that clients see.
inline constexpr const char* errSerialPortBusy = "Serial port busy";
inline constexpr const char* errSerialPortNotFound = "Serial port not found";
inline constexpr const char* errInvalidSerialPort = "Invalid serial port";
// A write that the line did not take within its time.
inline constexpr const char* errSerialWriteTimeout = "Serial port write timed out";

struct SerialRead {
  std::size_t count = 0;  // bytes placed in the buffer
  Error err;              // the system's read error, if any
  bool timedOut = false;  // nothing arrived in time (count is 0)
};

// An open serial port whose waits are co_awaited on the io_context that
// opened it, so no thread is held while the scale is silent. One read and
// one write may be under way at a time; the line must outlive them, and
// the io_context must outlive the line.
// Cancelling the awaiting coroutine (terminal cancellation) ends a read or
// write at once with the system's "operation aborted" error and leaves
// nothing of it running.
class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Waits up to `timeout` for input, then takes every byte the driver has
  // buffered, at most `size` (which must not be 0). An end of input
  // (hang-up) is a read of 0 bytes without error. Bytes that arrive while
  // the time runs out are returned, never dropped.
  virtual Task<SerialRead> read(char* buffer, std::size_t size,
                                std::chrono::milliseconds timeout) = 0;

  // Hands all of `bytes` to the line, waiting up to `timeout` for it to
  // take them (errSerialWriteTimeout otherwise).
  virtual Task<Error> write(std::string_view bytes, std::chrono::milliseconds timeout) = 0;

  // Drops whatever the line has received and nobody has read yet, e.g.
  // what a scale sent before the port was opened.
  virtual Error discardInput() = 0;
};

// Opens the port at `baudRate`, 8 data bits, no parity, one stop bit, raw,
// receiver on, modem status lines ignored, no flow control, DTR and RTS
// raised where the device has them, and no other open of it allowed while
// this one lives, for the io_context of the awaiting coroutine. Errors:
// errSerialPortNotFound, errSerialPortBusy, errInvalidSerialPort (not a
// serial device, or its settings can't be read or set), else the system's
// own text.
Task<Result<std::unique_ptr<SerialLine>>> openSerialLine(const std::string& name, int baudRate);

}  // namespace velmora::platform
