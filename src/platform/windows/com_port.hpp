// Opening a serial port on Windows for the awaited SerialLine: only serial
// port names are opened, in the device namespace, exclusively, for
// overlapped I/O, with raw line settings.
#pragma once

#include <string>

#include "base/error.hpp"
#include "platform/windows/handle.hpp"

namespace velmora::platform {

// Opens the port `name` at `baudRate` into `port`, with the errors
// openSerialLine documents. The read time-outs make a read return at once
// with what the driver holds; the line reads only what is queued.
Error openComPort(const std::string& name, int baudRate, Handle& port);

}  // namespace velmora::platform
