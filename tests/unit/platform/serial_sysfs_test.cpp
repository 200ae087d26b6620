// The Linux port listing and USB descriptions over a small sysfs tree.
#include <gtest/gtest.h>

#ifdef __linux__

#include <filesystem>
#include <fstream>

#include "platform/posix/serial_sysfs.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class SysfsTree {
 public:
  SysfsTree() { fs::create_directories(classDir()); }
  fs::path classDir() const { return dir_.path() / "class" / "tty"; }

  // A tty entry; with a device folder (relative to devices/) whose driver
  // has the given name, and optional files of the entry.
  void tty(const std::string& name, const std::string& device = "", const std::string& driver = "",
           const std::string& type = "") {
    fs::path entry = classDir() / name;
    fs::create_directories(entry);
    if (!type.empty()) file(entry / "type", type + "\n");
    if (device.empty()) return;
    fs::path deviceDir = dir_.path() / "devices" / device;
    fs::create_directories(deviceDir);
    fs::create_directory_symlink(deviceDir, entry / "device");
    if (driver.empty()) return;
    fs::path driverDir = dir_.path() / "drivers" / driver;
    fs::create_directories(driverDir);
    fs::create_directory_symlink(driverDir, deviceDir / "driver");
  }

  void usbDevice(const std::string& device, const std::string& vid, const std::string& pid,
                 const std::string& maker, const std::string& product) {
    fs::path dir = dir_.path() / "devices" / device;
    fs::create_directories(dir);
    file(dir / "idVendor", vid + "\n");
    file(dir / "idProduct", pid + "\n");
    if (!maker.empty()) file(dir / "manufacturer", maker + "\n");
    if (!product.empty()) file(dir / "product", product + "\n");
  }

 private:
  static void file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  testing::TempDir dir_;
};

TEST(SysfsListing, RealSerialPortsAndTheirUsbNames) {
  SysfsTree sys;
  sys.usbDevice("usb1/1-1", "0403", "6001", "FTDI", "FT232R USB UART");
  sys.tty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio");
  sys.usbDevice("usb1/1-2", "2341", "0043", "", "");
  sys.tty("ttyACM0", "usb1/1-2/1-2:1.0", "cdc_acm");
  sys.tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "port", "4");  // a UART answers
  sys.tty("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1", "port", "0");  // empty slot
  sys.tty("ttyS2", "platform/serial8250", "serial8250", "0");
  sys.tty("ttyS3", "platform/serial8250:1", "serial8250", "2");
  sys.tty("tty1");                        // virtual console: no device
  sys.tty("tty0", "virtual/tty0", "vt");  // skipped by name
  sys.tty("console", "virtual/console", "vt");
  sys.tty("ptyp0", "legacy/ptyp0", "pty");
  sys.tty("ttyp0", "legacy/ttyp0", "pty");
  sys.tty("ttyAMA0", "amba/uart0", "uart-pl011");  // a serial port of another kind
  sys.tty("ttyX0", "nodriver/ttyX0");              // device without driver

  auto listed = platform::listSerialPortsIn(sys.classDir());
  ASSERT_FALSE(listed.err) << listed.err.message();
  EXPECT_EQ(listed.value, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0",
                                                    "/dev/ttyS3", "/dev/ttyUSB0"}));

  EXPECT_EQ(platform::usbPortDescriptionsIn(sys.classDir()),
            (std::map<std::string, std::string>{
                {"/dev/ttyACM0", "USB serial device (2341:0043)"},
                {"/dev/ttyUSB0", "FTDI FT232R USB UART (0403:6001)"},
            }));
}

TEST(SysfsListing, EmptyAndUnreadable) {
  SysfsTree sys;
  auto none = platform::listSerialPortsIn(sys.classDir());
  EXPECT_FALSE(none.err);
  EXPECT_TRUE(none.value.empty());

  auto missing = platform::listSerialPortsIn(sys.classDir() / "missing");
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.err.message(), "Could not enumerate serial ports");
  EXPECT_TRUE(platform::usbPortDescriptionsIn(sys.classDir() / "missing").empty());
}

}  // namespace
}  // namespace velmora

#endif
