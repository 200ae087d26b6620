// Natural order of port names and the USB hint in device paths.
#include <gtest/gtest.h>

#include "serial/port_names.hpp"

namespace velmora {
namespace {

TEST(SplitPortName, PrefixAndTrailingNumber) {
  struct Case {
    std::string name, prefix;
    std::int64_t number;
  };
  const Case cases[] = {
      {"COM10", "com", 10},
      {"/dev/ttyUSB0", "/dev/ttyusb", 0},
      {"COM007", "com", 7},
      {"COM", "com", -1},
      {"", "", -1},
      {"12", "", 12},
      {"COM9223372036854775807", "com", 9223372036854775807},
      {"COM9223372036854775808", "com", -1},  // too large for 64 bits
      {"COM99999999999999999999999", "com", -1},
      {"ttyS1a", "ttys1a", -1},
  };
  for (const auto& c : cases) {
    auto parts = splitPortName(c.name);
    EXPECT_EQ(parts.prefix, c.prefix) << c.name;
    EXPECT_EQ(parts.number, c.number) << c.name;
  }
}

TEST(SortPorts, NaturalOrder) {
  struct Case {
    std::vector<std::string> in, want;
  };
  const Case cases[] = {
      {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
      {{"COM1", "COM", "COM0"}, {"COM", "COM0", "COM1"}},
      {{"com3", "COM3"}, {"COM3", "com3"}},
      {{"com4", "COM3", "Com2"}, {"Com2", "COM3", "com4"}},
      {{"/dev/ttyUSB0", "/dev/ttyACM0"}, {"/dev/ttyACM0", "/dev/ttyUSB0"}},
      {{"COM03", "COM3", "COM2"}, {"COM2", "COM03", "COM3"}},
      {{"COM99999999999999999999", "COM1"}, {"COM99999999999999999999", "COM1"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto ports = c.in;
    sortPorts(ports);
    EXPECT_EQ(ports, c.want);
  }
}

TEST(IsUSBPath, UsbOrAcmInAnyCase) {
  EXPECT_TRUE(isUSBPath("/dev/ttyUSB0"));
  EXPECT_TRUE(isUSBPath("/dev/ttyACM1"));
  EXPECT_TRUE(isUSBPath("/dev/cu.usbserial-1410"));
  EXPECT_TRUE(isUSBPath("my-Acm-port"));
  EXPECT_FALSE(isUSBPath("/dev/ttyS0"));
  EXPECT_FALSE(isUSBPath("COM3"));
  EXPECT_FALSE(isUSBPath(""));
}

}  // namespace
}  // namespace velmora
