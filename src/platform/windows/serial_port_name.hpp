// Which names are opened as serial ports. A port is opened in the device
// namespace (\\.\NAME), where a name could as well reach a pipe, a disk or
// a network share (UNC\host\share, which may even start a login towards
// another machine), so a name has to be a serial port's before it gets
// that far.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// "COM" followed by decimal digits, in any letter case ("COM3", "com10").
bool isComPortName(std::string_view name);

// A COM name, or one of `listedPorts` (compared without regard to ASCII
// letter case): virtual COM drivers register ports under other names too.
bool isSerialPortName(std::string_view name, const std::vector<std::string>& listedPorts);

// isSerialPortName with the ports the system lists at this moment.
bool isOpenableSerialPortName(const std::string& name);

}  // namespace velmora::platform
