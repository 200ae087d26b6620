// The port list replies and the start-up summary, from catalogues over a
// fake system.
#include <gtest/gtest.h>

#include <regex>

#include "serial/port_lists.hpp"
#include "support/fake_system.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;

const DescriptionTable kDevices = {
    {"COM1", "Communications Port"},
    {"COM2", "Communications <Port> & more"},
    {"COM10", "USB Serial Port"},
};

// Replaces the scan time, which changes with every request.
std::string withoutScanTime(const std::string& body) {
  return std::regex_replace(body, std::regex(R"("scanned_at":"[^"]+")"), R"("scanned_at":"T")");
}

struct ListCase {
  const char* what;
  Result<std::vector<std::string>> listing;
  Result<DescriptionTable> descriptions;
  int status;
  std::string ports, serialPorts, usbPorts;  // bodies (or error texts) of the three lists
};

class PortLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortLists, Replies) {
  const ListCase& c = GetParam();
  FakeSystem system{c.listing, c.descriptions};
  portCatalog catalog(system.sources());
  LogCapture log;

  struct Route {
    Handler handler;
    const std::string& want;
  };
  const Route routes[] = {
      {listPortsHandler(catalog), c.ports},
      {listClassPortsHandler(catalog, "rs232", "SERIAL_PORTS", "rs232_ports"), c.serialPorts},
      {listClassPortsHandler(catalog, "usb", "USB_PORTS", "usb_ports"), c.usbPorts},
  };
  for (const auto& r : routes) {
    RecordingWriter w;
    testing::runTask(r.handler(w, makeRequest("POST", "/ports?x=1", "body")));
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(withoutScanTime(w.body), r.want + "\n");
    EXPECT_EQ(w.sentHeaders.get("Content-Type"),
              c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
    EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "");
  }
}

// Descriptions without parentheses keep the expected replies readable.
const char* kRs232Json =
    R"j("rs232_ports":[{"port":"COM1","device":"Communications Port","first":true},)j"
    R"j({"port":"COM2","device":"Communications \u003cPort\u003e \u0026 more"}])j";
const char* kUsbJson =
    R"j("usb_ports":[{"port":"COM10","device":"USB Serial Port","first":true}])j";
const std::string kNoPortsError =
    "Error listing ports: Windows PnP returned no COM device descriptions";
const std::string kListingError = "Error listing ports: Could not enumerate serial ports";

INSTANTIATE_TEST_SUITE_P(
    Scans, PortLists,
    ::testing::Values(
        ListCase{"two RS-232 ports and one USB adapter",
                 {{"COM10", "COM2", "COM1"}, {}},
                 {kDevices, {}},
                 200,
                 std::string(R"j({"count":3,"os":"windows","ports":["COM10","COM2","COM1"],)j") +
                     kRs232Json + R"j(,"scanned_at":"T",)j" + kUsbJson + "}",
                 std::string(R"j({"all_serial_ports":["COM10","COM2","COM1"],"count":2,)j") +
                     R"j("first_port":"COM1","os":"windows",)j" + kRs232Json +
                     R"j(,"scanned_at":"T"})j",
                 std::string(R"j({"all_serial_ports":["COM10","COM2","COM1"],"count":1,)j") +
                     R"j("first_port":"COM10","os":"windows","scanned_at":"T",)j" + kUsbJson + "}"},
        ListCase{"no USB adapter",
                 {{"COM1"}, {}},
                 {kDevices, {}},
                 200,
                 R"j({"count":1,"os":"windows","ports":["COM1"],)j"
                 R"j("rs232_ports":[{"port":"COM1","device":"Communications Port","first":true}],)j"
                 R"j("scanned_at":"T","usb_ports":[]})j",
                 R"j({"all_serial_ports":["COM1"],"count":1,"first_port":"COM1","os":"windows",)j"
                 R"j("rs232_ports":[{"port":"COM1","device":"Communications Port","first":true}],)j"
                 R"j("scanned_at":"T"})j",
                 R"j({"all_serial_ports":["COM1"],"count":0,"first_port":"","os":"windows",)j"
                 R"j("scanned_at":"T","usb_ports":[]})j"},
        ListCase{"PowerShell fails while ports are listed",
                 {{"COM3", "COM1"}, {}},
                 {{}, Error("exit status 1")},
                 200,
                 R"j({"classification_error":"exit status 1","count":2,"os":"windows",)j"
                 R"j("ports":["COM3","COM1"],"rs232_ports":[],"scanned_at":"T","usb_ports":[]})j",
                 R"j({"all_serial_ports":["COM3","COM1"],"classification_error":"exit status 1",)j"
                 R"j("count":0,"first_port":"","os":"windows","rs232_ports":[],"scanned_at":"T"})j",
                 R"j({"all_serial_ports":["COM3","COM1"],"classification_error":"exit status 1",)j"
                 R"j("count":0,"first_port":"","os":"windows","scanned_at":"T","usb_ports":[]})j"},
        ListCase{"no ports at all",
                 {{}, {}},
                 {{}, {}},
                 500,
                 kNoPortsError,
                 kNoPortsError,
                 kNoPortsError},
        ListCase{"listing fails",
                 {{}, Error("Could not enumerate serial ports")},
                 {kDevices, {}},
                 500,
                 kListingError,
                 kListingError,
                 kListingError}));

TEST(PortLists, PathClassesWithoutDescriptionsHaveNoDeviceKey) {
  FakeSystem system{{{"/dev/ttyS0"}, {}}, {{}, {}}, "linux"};
  portCatalog catalog(system.sources());
  RecordingWriter w;
  testing::runTask(listClassPortsHandler(catalog, "rs232", "SERIAL_PORTS", "rs232_ports")(
      w, makeRequest("GET", "/serial/ports")));
  EXPECT_EQ(
      withoutScanTime(w.body),
      R"({"all_serial_ports":["/dev/ttyS0"],"count":1,"first_port":"/dev/ttyS0","os":"linux",)"
      R"("rs232_ports":[{"port":"/dev/ttyS0","first":true}],"scanned_at":"T"})"
      "\n");
}

TEST(PortLists, LogLines) {
  FakeSystem system{{{"COM3", "COM1"}, {}}, {{}, Error("exit status 1")}};
  portCatalog catalog(system.sources());
  LogCapture log;
  RecordingWriter w1, w2, w3;
  testing::runTask(listPortsHandler(catalog)(w1, makeRequest("GET", "/ports")));
  testing::runTask(listClassPortsHandler(catalog, "usb", "USB_PORTS", "usb_ports")(
      w2, makeRequest("GET", "/usb/ports")));
  system.listing = {{}, Error("Could not enumerate serial ports")};
  testing::runTask(listClassPortsHandler(catalog, "rs232", "SERIAL_PORTS", "rs232_ports")(
      w3, makeRequest("GET", "/serial/ports")));
  EXPECT_EQ(logMessages(log),
            "[PORTS] Request from 127.0.0.1:50000\n"
            "[PORTS] Classification warning: exit status 1\n"
            "[PORTS] Found 2 ports: [COM3 COM1]\n"
            "[PORTS] Response sent successfully\n"
            "[USB_PORTS] Request from 127.0.0.1:50000\n"
            "[USB_PORTS] Found 0 ports from 2 total\n"
            "[USB_PORTS] Response sent successfully\n"
            "[SERIAL_PORTS] Request from 127.0.0.1:50000\n"
            "[SERIAL_PORTS] Error listing ports: Could not enumerate serial ports\n");
}

TEST(LogSavedPorts, Summaries) {
  struct Case {
    Result<std::vector<std::string>> listing;
    Result<DescriptionTable> descriptions;
    std::string want;
  };
  const Case cases[] = {
      {{{"COM10", "COM2", "COM1"}, {}},
       {kDevices, {}},
       "RS232 ports: [COM1 COM2] (plain /serial opens COM1)\n"
       "USB ports: [COM10] (plain /usb opens COM10)\n"
       "Pass ?port= to open one exact port. Port list requests rescan.\n"},
      {{{"COM1"}, {}},
       {kDevices, {}},
       "RS232 ports: [COM1] (plain /serial opens COM1)\n"
       "USB ports: [] (plain /usb opens (none))\n"
       "Pass ?port= to open one exact port. Port list requests rescan.\n"},
      {{{"COM3", "COM1"}, {}},
       {{}, Error("exit status 1")},
       "Port classification unavailable: exit status 1\n"
       "Discovered serial ports: [COM3 COM1]\n"
       "Reads without ?port= will return 503 until a port list request succeeds.\n"},
      {{{}, Error("Could not enumerate serial ports")},
       {{}, {}},
       "Port classification unavailable: Could not enumerate serial ports\n"
       "Discovered serial ports: []\n"
       "Reads without ?port= will return 503 until a port list request succeeds.\n"},
  };
  for (const auto& c : cases) {
    FakeSystem system{c.listing, c.descriptions};
    portCatalog catalog(system.sources());
    catalog.scan();
    LogCapture log;
    logSavedPorts(catalog);
    EXPECT_EQ(logMessages(log), c.want);
  }
}

}  // namespace
}  // namespace velmora
