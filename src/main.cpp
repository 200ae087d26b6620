// Velmora's start-up: log file, port scan, routes, start-up report, camera
// facilities, then serve HTTP on port 8080: started by hand, until the
// process is killed; started by the Windows service manager, as the service
// "Velmora" until it is stopped.
#include <cstdlib>
#include <string>

#include "base/text.hpp"
#include "camera/camera_check.hpp"
#include "camera/camera_settings.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/snapshot_handlers.hpp"
#include "camera/stream/camera_stream.hpp"
#include "camera/stream/sample_stream.hpp"
#include "camera_codes/camera_key.hpp"
#include "code_page/camera_encrypt_handler.hpp"
#include "core/clock.hpp"
#include "core/logger.hpp"
#include "core/router.hpp"
#include "core/server.hpp"
#include "core/service_info.hpp"
#include "core/time_health.hpp"
#include "platform/console.hpp"
#include "platform/heap_policy.hpp"
#include "platform/local_address.hpp"
#include "platform/service_host.hpp"
#include "serial/port_catalog.hpp"
#include "serial/port_lists.hpp"
#include "serial/reads/device_read.hpp"
#include "serial/reads/live_feed.hpp"
#include "serial/reads/weight_endpoint.hpp"

using namespace velmora;

namespace {

constexpr const char* windowsServiceName = "Velmora";

void openLog() {
  auto now = std::chrono::system_clock::now();
  std::string logFileName =
      "log_" + std::string(serviceVersion) + "_" + formatMinuteStamp(now) + ".log";
  std::string error;
  if (!openLogFile(logFileName, &error)) {
    logLine("Warning: Could not open log file: " + error + ". Logging to terminal only.");
  } else {
    logLine("=== Velmora version " + std::string(serviceVersion) + " started at " +
            formatRfc3339(now) + " ===");
    logLine("Logging to: " + logFileName);
  }
  logLine("Velmora version " + std::string(serviceVersion));
}

void registerRoutes(Router& router, portCatalog& catalog) {
  router.handle("/time", timeHandler);
  router.handle("/health", healthHandler);
  router.handle("/serial", serialHandler(catalog));
  router.handle("/usb", usbHandler(catalog));
  router.handle("/serial/weight", weightHandler(serialScales, catalog));
  router.handle("/usb/weight", weightHandler(usbScales, catalog));
  router.handle("/serial/weight/live", liveFeedHandler(serialScales, catalog));
  router.handle("/usb/weight/live", liveFeedHandler(usbScales, catalog));
  router.handle("/ports", listPortsHandler(catalog));
  router.handle("/serial/ports",
                listClassPortsHandler(catalog, "rs232", "SERIAL_PORTS", "rs232_ports"));
  router.handle("/usb/ports", listClassPortsHandler(catalog, "usb", "USB_PORTS", "usb_ports"));
  router.handle("/camera/snapshot", cameraSnapshotHandler);
  router.handle("/camera/test", cameraTestHandler);
  router.handle("/camera/sample", cameraSampleHandler);
  router.handle("/camera/stream", cameraStreamHandler);
  router.handle("/camera/stream/sample", cameraSampleStreamHandler);
  router.handle("/camera/encrypt", cameraEncryptHandler, BodyUse::keep);
}

void logEndpoints(const std::string& localIP) {
  const std::string addr = ":" + listenPortText();
  logLine("\n=== Starting HTTP server on port " + addr + " ===");
  logLine("Local IP Address: " + localIP);
  logLine("Read Timeout: " + formatDuration(readTimeout));
  logLine("\nEndpoints:");
  logLine("  Time:       http://localhost" + addr + "/time");
  logLine("  Serial:     http://localhost" + addr + "/serial (or ?port=COMn)");
  logLine("  USB:        http://localhost" + addr + "/usb (or ?port=COMn)");
  logLine("  SerialList: http://localhost" + addr + "/serial/ports");
  logLine("  USBList:    http://localhost" + addr + "/usb/ports");
  logLine("  Ports:      http://localhost" + addr + "/ports");
  logLine("  Health:     http://localhost" + addr + "/health");
  logLine("  Camera:     http://localhost" + addr + "/camera/snapshot?token=enc:...");
  logLine("  CameraFile: http://localhost" + addr +
          "/camera/test (saves camera-snapshot.jpg beside camera.json)");
  logLine("  CameraTest: http://localhost" + addr + "/camera/sample");
  logLine("  Stream:     http://localhost" + addr + "/camera/stream?token=enc:...");
  logLine("  StreamTest: http://localhost" + addr + "/camera/stream/sample");
  logLine("  CameraCode: http://localhost" + addr + "/camera/encrypt (open in a browser)");
}

void logNetworkAccess(const std::string& localIP) {
  const std::string addr = ":" + listenPortText();
  logLine("\nNetwork Access:");
  logLine("  Serial:  http://" + localIP + addr + "/serial");
  logLine("  USB:     http://" + localIP + addr + "/usb");
  logLine("  Camera:  http://" + localIP + addr + "/camera/snapshot");
}

int runVelmora(platform::HostControl& host) {
  if (host.service)
    logToFileOnly();
  else
    platform::switchOffConsoleSelection();
  openLog();

  portCatalog catalog;
  logLine("Scanning serial ports before accepting requests...");
  if (Error err = catalog.scan()) {
    logLine("Startup port scan failed: " + err.message() + ". The server will still start.");
  }
  logSavedPorts(catalog);

  logLine("Reads open one port at " + std::to_string(serialBaudRate) + " baud and do not scan");

  Router router;
  registerRoutes(router, catalog);

  std::string localIP = platform::getLocalIP();
  logEndpoints(localIP);

  // Camera facilities: ffmpeg lookup, then the camera key.
  if (auto ffmpeg = ffmpegPath(); ffmpeg.err) {
    logLine("  Camera snapshots unavailable: " + ffmpeg.err.message());
  } else {
    logLine("  Camera snapshots use " + ffmpeg.value);
  }
  if (const auto& key = loadCameraKey(); key.err) {
    logLine("  Camera codes unavailable: " + key.err.message());
  } else {
    logLine("  Camera codes use key file " + cameraKeyPath());
  }

  logNetworkAccess(localIP);
  logLine("\nReady to accept requests...\n");
  auto cameraCheck = prepareCameraCheck(cameraConfigPath());

  // The start-up report is out, on the console and in the file, by the
  // time the port answers.
  flushLog();
  CancelCallback logStop(host.stop, [] { logLine("Service stop requested"); });
  Error err =
      serveHttp(listenPort, router,
                {.listening = host.reportRunning, .stop = &host.stop, .background = cameraCheck});
  if (!err) {
    logLine("Service stopped");
    return 0;
  }
  logLine("Server failed to start: " + err.message());
  return 1;
}

}  // namespace

// The process ends without running destructors (threads may still be
// serving), so the log is written out first.
int main() {
  platform::keepHeapCompact();
  auto body = [](platform::HostControl& host) {
    int code = runVelmora(host);
    flushLog();
    return code;
  };
  auto forcedEnd = [] { flushLog(std::chrono::seconds(1)); };
  std::_Exit(platform::runHosted(windowsServiceName, body, forcedEnd));
}
