// Opening a serial port on Windows, as both ways of reading a port use it:
// only serial port names are opened, in the device namespace, exclusively,
// for overlapped I/O, with raw line settings.
#pragma once

#include <string>

#include "base/error.hpp"
#include "platform/windows/handle.hpp"

namespace velmora::platform {

// Opens the port `name` at `baudRate` into `port`, with the errors
// openSerialDevice documents. The read time-outs make a read return at
// once with what the driver holds; both readers read only what is queued.
Error openComPort(const std::string& name, int baudRate, Handle& port);

}  // namespace velmora::platform
