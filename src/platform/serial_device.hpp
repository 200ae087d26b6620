// One open serial port: 9600-style raw line settings, exclusive access, and
// a single bounded read. Closing (destroying) it releases the device.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace velmora::platform {

// Texts of open failures that clients see.
inline constexpr const char* errSerialPortBusy = "Serial port busy";
inline constexpr const char* errSerialPortNotFound = "Serial port not found";
inline constexpr const char* errInvalidSerialPort = "Invalid serial port";

struct SerialRead {
  std::size_t count = 0;  // bytes placed in the buffer
  Error err;              // the system's read error, if any
  bool timedOut = false;  // nothing arrived in time (count is 0)
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Waits up to `timeout` for input, then takes every byte the driver has
  // buffered, at most `size`. An end of input (hang-up) is a read of 0 bytes
  // without error. Nothing of the read is left running when this returns.
  virtual SerialRead read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) = 0;
};

// Opens the port at `baudRate`, 8 data bits, no parity, one stop bit, raw,
// receiver on, modem status lines ignored, no flow control, DTR and RTS
// raised where the device has them, and no other open of it allowed while
// this one lives. Errors: errSerialPortNotFound, errSerialPortBusy,
// errInvalidSerialPort (not a serial device, or its settings can't be read
// or set), else the system's own text.
Result<std::unique_ptr<SerialDevice>> openSerialDevice(const std::string& name, int baudRate);

}  // namespace velmora::platform
