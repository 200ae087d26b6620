// Classification into USB and RS-232: by description on Windows, by device
// path elsewhere; and the description lookup.
#include <gtest/gtest.h>

#include "serial/port_classes.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using names = std::vector<std::string>;

TEST(ClassifyPorts, WindowsByDescription) {
  const DescriptionTable devices = {
      {"COM1", "Communications Port (COM1)"},
      {"COM10", "Prolific usb-to-Serial Comm Port (COM10)"},
      {"COM3", "USB Serial Port (COM3)"},
      {"COM4", "Intel(R) Active Management Technology - SOL (COM4)"},
      {"COM5", "Standard ACM modem (COM5)"},  // "acm" means nothing on Windows
      {"COM7", "Communications Port (com7)"},
  };
  struct Case {
    names all, usb, rs232;
  };
  const Case cases[] = {
      {{"COM3", "COM10", "COM1", "COM4", "COM5"}, {"COM3", "COM10"}, {"COM1", "COM4", "COM5"}},
      // Listed but not described: in neither class.
      {{"COM1", "COM9"}, {}, {"COM1"}},
      // Found through the upper-cased name.
      {{"com3"}, {"com3"}, {}},
      // Not de-duplicated.
      {{"COM1", "COM1"}, {}, {"COM1", "COM1"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    auto classes = classifyPorts("windows", c.all, devices);
    EXPECT_EQ(classes.usb, c.usb);
    EXPECT_EQ(classes.rs232, c.rs232);
  }
}

TEST(ClassifyPorts, WindowsWithoutDescriptionsHasNoClasses) {
  auto classes = classifyPorts("windows", {"COM1", "COM3"}, {});
  EXPECT_TRUE(classes.usb.empty());
  EXPECT_TRUE(classes.rs232.empty());
}

TEST(ClassifyPorts, ElsewhereByPathIgnoringDescriptions) {
  const DescriptionTable devices = {{"/dev/ttyS0", "USB Serial Port"}};
  struct Case {
    names all, usb, rs232;
  };
  const Case cases[] = {
      {{"/dev/ttyUSB1", "/dev/ttyS1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"},
       {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"},
       {"/dev/ttyS0", "/dev/ttyS1"}},
      {{"/dev/TTYAcm3", "/dev/myusb"}, {"/dev/myusb", "/dev/TTYAcm3"}, {}},
      // A USB name listed twice is taken once; other names stay as listed.
      {{"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS0"},
       {"/dev/ttyUSB0"},
       {"/dev/ttyS0", "/dev/ttyS0"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    auto classes = classifyPorts("plan9", c.all, devices);
    EXPECT_EQ(classes.usb, c.usb);
    EXPECT_EQ(classes.rs232, c.rs232);
  }
}

TEST(UsbGlobPatterns, PerSystem) {
  EXPECT_EQ(usbGlobPatterns("linux"), (names{"/dev/ttyUSB*", "/dev/ttyACM*"}));
  EXPECT_EQ(usbGlobPatterns("darwin"), (names{"/dev/cu.usb*", "/dev/tty.usb*"}));
  EXPECT_TRUE(usbGlobPatterns("windows").empty());
  EXPECT_TRUE(usbGlobPatterns("freebsd").empty());
}

TEST(ExpandFilePattern, MatchesInLexicalOrder) {
  testing::TempDir dir;
  for (auto name : {"ttyUSB10", "ttyUSB2", "ttyS0", "xttyUSB1"}) dir.write(name, "");
  auto path = [&](const char* name) { return (dir.path() / name).string(); };
  EXPECT_EQ(expandFilePattern(path("ttyUSB*")), (names{path("ttyUSB10"), path("ttyUSB2")}));
  EXPECT_EQ(expandFilePattern(path("tty?0")), (names{path("ttyS0")}));
  EXPECT_TRUE(expandFilePattern(path("ttyACM*")).empty());
  EXPECT_TRUE(expandFilePattern((dir.path() / "missing" / "tty*").string()).empty());
}

TEST(DeviceFor, ExactThenUpperCased) {
  const DescriptionTable devices = {{"COM3", "USB Serial Port (COM3)"}, {"com4", "lower (com4)"}};
  EXPECT_EQ(deviceFor(devices, "COM3"), "USB Serial Port (COM3)");
  EXPECT_EQ(deviceFor(devices, "com3"), "USB Serial Port (COM3)");
  EXPECT_EQ(deviceFor(devices, "com4"), "lower (com4)");
  EXPECT_EQ(deviceFor(devices, "COM4"), std::nullopt);  // never lower-cased
  EXPECT_EQ(deviceFor(devices, "COM5"), std::nullopt);
  EXPECT_EQ(deviceFor({}, "COM3"), std::nullopt);
}

}  // namespace
}  // namespace velmora
