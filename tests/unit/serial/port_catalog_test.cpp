// The catalogue: what a scan stores on success and on each failure, the
// default ports it hands to reads, and copies that stay put.
#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace velmora {
namespace {

using names = std::vector<std::string>;

const DescriptionTable kWindowsDevices = {
    {"COM1", "Communications Port (COM1)"},
    {"COM2", "Communications Port (COM2)"},
    {"COM10", "USB Serial Port (COM10)"},
};

TEST(PortCatalog, WindowsScanClassifiesByDescription) {
  FakeSystem system{{{"COM10", "COM2", "COM1", "COM9"}, {}}, {kWindowsDevices, {}}};
  portCatalog catalog(system.sources());
  EXPECT_FALSE(catalog.scan());

  auto s = catalog.snapshot();
  EXPECT_EQ(s.allPorts, (names{"COM10", "COM2", "COM1", "COM9"}));
  EXPECT_EQ(s.rs232Ports, (names{"COM1", "COM2"}));
  EXPECT_EQ(s.usbPorts, (names{"COM10"}));
  EXPECT_EQ(s.devices, kWindowsDevices);
  EXPECT_EQ(s.scanErr, "");
  EXPECT_NE(s.scannedAt, SystemTime{});
  EXPECT_EQ(catalog.firstPort("rs232").value, "COM1");
  EXPECT_EQ(catalog.firstPort("usb").value, "COM10");
  EXPECT_EQ(catalog.firstPort("USB").value, "COM1");  // only "usb" selects USB
}

TEST(PortCatalog, FailedScansStoreWhatTheyHave) {
  struct Case {
    const char* what;
    Result<names> listing;
    Result<DescriptionTable> descriptions;
    names wantAll;
    std::string wantErr;
  };
  const Case cases[] = {
      {"listing fails",
       {{}, Error("Could not enumerate serial ports")},
       {kWindowsDevices, {}},
       {},
       "Could not enumerate serial ports"},
      {"query fails",
       {{"COM1", "COM10"}, {}},
       {{}, Error("exit status 1")},
       {"COM1", "COM10"},
       "exit status 1"},
      {"no descriptions",
       {{"COM1"}, {}},
       {{}, {}},
       {"COM1"},
       "Windows PnP returned no COM device descriptions"},
      {"no ports at all",
       {{}, {}},
       {{}, {}},
       {},
       "Windows PnP returned no COM device descriptions"},
  };
  for (const auto& c : cases) {
    FakeSystem system{c.listing, c.descriptions};
    portCatalog catalog(system.sources());
    Error err = catalog.scan();
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.message(), c.wantErr) << c.what;

    auto s = catalog.snapshot();
    EXPECT_EQ(s.allPorts, c.wantAll) << c.what;
    EXPECT_TRUE(s.usbPorts.empty()) << c.what;
    EXPECT_TRUE(s.rs232Ports.empty()) << c.what;
    EXPECT_TRUE(s.devices.empty()) << c.what;
    EXPECT_EQ(s.scanErr, c.wantErr) << c.what;
    EXPECT_NE(s.scannedAt, SystemTime{}) << c.what;
    for (const char* kind : {"rs232", "usb"}) {
      auto first = catalog.firstPort(kind);
      ASSERT_TRUE(first.err);
      EXPECT_EQ(first.err.message(), "port scan failed: " + c.wantErr) << c.what;
    }
  }
}

TEST(PortCatalog, ListingFailureSkipsTheQuery) {
  FakeSystem system;
  system.listing = {{}, Error("Could not enumerate serial ports")};
  portCatalog catalog(system.sources());
  catalog.scan();
  EXPECT_EQ(system.descriptionCalls, 0);
}

TEST(PortCatalog, LinuxScanClassifiesByPathAndAllowsNoDescriptions) {
  FakeSystem system{{{"/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyS0"}, {}},
                    {{}, {}},
                    "plan9"};  // by path, without device files to find on disk
  portCatalog catalog(system.sources());
  EXPECT_FALSE(catalog.scan());
  auto s = catalog.snapshot();
  EXPECT_EQ(s.rs232Ports, (names{"/dev/ttyS0", "/dev/ttyS1"}));
  EXPECT_EQ(s.usbPorts, (names{"/dev/ttyUSB0"}));
  EXPECT_EQ(catalog.osName(), "plan9");
}

TEST(PortCatalog, EmptyClassHasNoFirstPort) {
  FakeSystem system{{{"COM10"}, {}}, {kWindowsDevices, {}}};
  portCatalog catalog(system.sources());
  catalog.scan();
  EXPECT_EQ(catalog.firstPort("rs232").err.message(), "no RS232 ports in the last scan");
  EXPECT_EQ(catalog.firstPort("usb").value, "COM10");

  system.listing = {{"COM1"}, {}};
  catalog.scan();
  EXPECT_EQ(catalog.firstPort("usb").err.message(), "no USB ports in the last scan");
}

TEST(PortCatalog, SnapshotsAreCopies) {
  FakeSystem system{{{"COM1", "COM10"}, {}}, {kWindowsDevices, {}}};
  portCatalog catalog(system.sources());
  catalog.scan();
  auto before = catalog.snapshot();

  before.rs232Ports.push_back("COM99");
  before.devices.clear();
  EXPECT_EQ(catalog.snapshot().rs232Ports, (names{"COM1"}));
  EXPECT_EQ(catalog.snapshot().devices, kWindowsDevices);

  system.listing = {{}, Error("Could not enumerate serial ports")};
  catalog.scan();
  EXPECT_EQ(before.allPorts, (names{"COM1", "COM10"}));
  EXPECT_EQ(before.usbPorts, (names{"COM10"}));
  EXPECT_TRUE(catalog.snapshot().allPorts.empty());
}

TEST(PortCatalog, NewCatalogueIsEmpty) {
  FakeSystem system;
  portCatalog catalog(system.sources());
  auto s = catalog.snapshot();
  EXPECT_TRUE(s.allPorts.empty());
  EXPECT_EQ(s.scannedAt, SystemTime{});
  EXPECT_EQ(catalog.firstPort("rs232").err.message(), "no RS232 ports in the last scan");
}

}  // namespace
}  // namespace velmora
