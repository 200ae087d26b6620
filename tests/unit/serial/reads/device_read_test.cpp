// Device reads: choosing the port, open failures, and (on POSIX) whole
// reads from a pseudo-terminal standing in for a scale.
#include <gtest/gtest.h>

#include <regex>

#include "serial/reads/device_read.hpp"
#include "serial/scale_port.hpp"
#include "support/fake_system.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"

#ifndef _WIN32
#include "support/pty_scale.hpp"
#endif

namespace velmora {
namespace {

using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;

// A catalogue whose last scan found these ports (Windows classification).
struct ScannedCatalog {
  FakeSystem system;
  portCatalog catalog{system.sources()};
  ScannedCatalog(std::vector<std::string> ports, DescriptionTable devices) {
    system.listing = {std::move(ports), {}};
    system.descriptions = {std::move(devices), {}};
    catalog.scan();
  }
};

TEST(DeviceRead, NoSavedPort) {
  struct Case {
    std::vector<std::string> ports;
    DescriptionTable devices;
    std::string target, want;
  };
  const Case cases[] = {
      {{"COM3"},
       {{"COM3", "USB Serial Port (COM3)"}},
       "/serial",
       "no RS232 ports in the last scan. Request a port list to rescan, or pass ?port=.\n"},
      {{"COM1"},
       {{"COM1", "Communications Port (COM1)"}},
       "/usb?port=%20",
       "no USB ports in the last scan. Request a port list to rescan, or pass ?port=.\n"},
      {{"COM1"},
       {},
       "/serial",
       "port scan failed: Windows PnP returned no COM device descriptions. Request a port list "
       "to rescan, or pass ?port=.\n"},
  };
  for (const auto& c : cases) {
    ScannedCatalog scanned(c.ports, c.devices);
    int descriptionCalls = scanned.system.descriptionCalls;
    bool usb = c.target.rfind("/usb", 0) == 0;
    RecordingWriter w;
    testing::runTask(
        deviceReadHandler(usb ? usbScales : serialScales, scanned.catalog)(
            w, makeRequest("GET", c.target)));
    EXPECT_EQ(w.status, 503);
    EXPECT_EQ(w.body, c.want);
    EXPECT_EQ(scanned.system.descriptionCalls, descriptionCalls);  // reads never scan
  }
}

TEST(DeviceRead, MissingPortAndItsLogLines) {
  ScannedCatalog scanned({"COM1"}, {{"COM1", "Communications Port (COM1)"}});
  LogCapture log;
#ifdef _WIN32
  const std::string port = "COM97";
#else
  const std::string port = "/dev/ttyVelmoraMissing";
#endif
  RecordingWriter w;
  auto request = makeRequest("POST", "/usb?port=" + port);
  request.remoteAddr = "[::1]:4242";
  testing::runTask(usbHandler(scanned.catalog)(w, request));
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "Error opening USB port " + port + ": Serial port not found\n");
  EXPECT_EQ(logMessages(log), "[USB] version 2.0.0 request /usb?port=" + port +
                                  " resolved port \"" + port +
                                  "\" from [::1]:4242\n"
                                  "[USB] Opening requested port " +
                                  port +
                                  " without scanning\n"
                                  "[USB] Opening port: " +
                                  port +
                                  " at 9600 baud\n"
                                  "[USB] Error opening port " +
                                  port + ": Serial port not found\n");
}

TEST(DeviceRead, FirstSavedPortLogLine) {
  // A port that exists nowhere: wine maps COM1 to this machine's real UART.
  ScannedCatalog scanned({"COM250"}, {{"COM250", "Communications Port (COM250)"}});
  LogCapture log;
  RecordingWriter w;
  testing::runTask(serialHandler(scanned.catalog)(w, makeRequest("GET", "/serial")));
  std::string messages = logMessages(log);
  EXPECT_NE(messages.find("[SERIAL] version 2.0.0 request /serial resolved port \"\" from "
                          "127.0.0.1:50000\n"
                          "[SERIAL] Opening first saved rs232 port COM250 without scanning\n"
                          "[SERIAL] Opening port: COM250 at 9600 baud\n"),
            std::string::npos)
      << messages;
}

#ifndef _WIN32

std::string withoutTime(const std::string& body) {
  return std::regex_replace(body, std::regex(R"("timestamp":"[^"]+")"), R"("timestamp":"T")");
}

TEST(DeviceRead, ReadsWhatTheScaleSent) {
  testing::PtyScale scale;
  scale.send("ST,GS,+0001.23kg\r\n\x82<>&\x02\x7f");
  ScannedCatalog scanned({scale.path()}, {});
  LogCapture log;
  RecordingWriter w;
  testing::runTask(serialHandler(scanned.catalog)(w, makeRequest("GET", "/serial?port=" + scale.path())));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.sentHeaders.get("Content-Type"), "application/json");
  EXPECT_EQ(withoutTime(w.body),
            R"({"source":"SERIAL","port":")" + scale.path() +
                R"(","data":"ST,GS,+0001.23kg\r\n\ufffd\u003c\u003e\u0026\u0002)"
                "\x7f"
                R"(","bytes_read":24,"timestamp":"T"})"
                "\n");
  std::string p = scale.path();
  std::string messages = logMessages(log);
  EXPECT_NE(
      messages.find("[SERIAL] Successfully opened port: " + p + "\n[SERIAL] Reading from port: " +
                    p + " (timeout: 8s)\n[SERIAL] Read 24 bytes from " + p +
                    "\n[SERIAL] Closing port: " + p + "\n[SERIAL] Response sent successfully\n"),
      std::string::npos)
      << messages;
  EXPECT_FALSE(scale.exclusive());  // released for the next reader
}

// The port as the reads open it, on an io_context that outlives it.
struct OpenedLine {
  boost::asio::io_context io;
  Result<std::unique_ptr<platform::SerialLine>> open(const std::string& path) {
    return testing::runTask(io, platform::openSerialLine(path, 9600));
  }
  Result<std::size_t> read(platform::SerialLine& line, char* buf, std::size_t size,
                           std::chrono::milliseconds timeout) {
    return testing::runTask(io, readWithTimeout(line, buf, size, timeout));
  }
};

TEST(ScaleLine, RawLineAndExclusiveAccess) {
  testing::PtyScale scale;
  OpenedLine lines;
  auto opened = lines.open(scale.path());
  ASSERT_FALSE(opened.err) << opened.err.message();
  EXPECT_TRUE(scale.exclusive());

  auto second = lines.open(scale.path());
  ASSERT_TRUE(second.err);
  EXPECT_EQ(second.err.message(), "Serial port busy");
  EXPECT_TRUE(scale.exclusive());  // the failed open left the holder's lock alone

  // Bytes pass unchanged: no CR/LF translation, no line editing, no echo.
  scale.send("12\r34\n\x7f\x03\x15");
  char buf[1024];
  auto read = lines.read(*opened.value, buf, sizeof buf, std::chrono::seconds(2));
  ASSERT_FALSE(read.err) << read.err.message();
  EXPECT_EQ(std::string(buf, read.value), "12\r34\n\x7f\x03\x15");
  EXPECT_EQ(scale.received(), "");

  opened.value.reset();
  EXPECT_FALSE(scale.exclusive());
  auto again = lines.open(scale.path());
  EXPECT_FALSE(again.err);
}

TEST(ScaleLine, SilenceTimesOut) {
  testing::PtyScale scale;
  OpenedLine lines;
  auto opened = lines.open(scale.path());
  ASSERT_FALSE(opened.err);
  char buf[16];
  auto started = std::chrono::steady_clock::now();
  auto read = lines.read(*opened.value, buf, sizeof buf, std::chrono::milliseconds(300));
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(read.err);
  EXPECT_EQ(read.err.message(), "read timeout after 300ms");
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST(ScaleLine, OpenErrors) {
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {"/dev/null", "Invalid serial port"},
      {"/dev/tty", "Invalid serial port"},
      {"/etc/hostname", "Invalid serial port"},
      {"/dev", "Invalid serial port"},
      {"/dev/ttyVelmoraMissing", "Serial port not found"},
      {"", "Serial port not found"},
  };
  OpenedLine lines;
  for (const auto& c : cases) {
    auto opened = lines.open(c.path);
    ASSERT_TRUE(opened.err) << c.path;
    EXPECT_EQ(opened.err.message(), c.want) << c.path;
  }
}

#endif

}  // namespace
}  // namespace velmora
