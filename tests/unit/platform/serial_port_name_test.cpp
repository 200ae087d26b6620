// Which names the Windows build opens as serial ports.
#ifdef _WIN32
#include "platform/windows/serial_port_name.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(SerialPortName, ComNamesAndListedPortsOnly) {
  const std::vector<std::string> listed = {"COM3", "CNCA0", "VScale1"};
  for (const char* name : {"COM1", "COM10", "com7", "Com255", "COM0", "CNCA0", "cnca0", "vscale1"})
    EXPECT_TRUE(isSerialPortName(name, listed)) << name;
  for (const char* name :
       {"", "COM", "COMX", "COM1:", "COM1 ", " COM1", "COM1\\..\\pipe\\x", "pipe\\x",
        "UNC\\host\\share\\x", "NUL", "CON", "CONIN$", "PhysicalDrive0", "C:", "GLOBALROOT", "CNCA",
        "VScale1\\x", "\\\\.\\COM1", "COM\xD9\xA1"})
    EXPECT_FALSE(isSerialPortName(name, listed)) << name;
}

}  // namespace
}  // namespace velmora::platform
#endif
