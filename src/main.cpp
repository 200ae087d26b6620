// Velmora's start-up: log file, port scan, routes, start-up report, camera
// facilities, then serve HTTP on port 8080 until it is stopped: started by
// hand, by SIGTERM or SIGINT (Ctrl+C; on Windows also the console window
// closing); started by the Windows service manager, as the service
// "Velmora", by the service manager.
#include <cstdlib>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "camera/camera_check.hpp"
#include "camera/camera_settings.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/endpoints/snapshot_handlers.hpp"
#include "camera/endpoints/stream_handlers.hpp"
#include "camera_codes/camera_key.hpp"
#include "code_page/camera_encrypt_handler.hpp"
#include "core/allowed_origins.hpp"
#include "core/clock.hpp"
#include "core/cross_origin_routes.hpp"
#include "core/logger.hpp"
#include "core/router.hpp"
#include "core/server.hpp"
#include "core/service_info.hpp"
#include "core/time_health.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/heap_policy.hpp"
#include "platform/local_address.hpp"
#include "platform/service_host.hpp"
#include "serial/device_read.hpp"
#include "serial/port_catalog.hpp"
#include "serial/port_lists.hpp"
#include "serial/weight/weight_endpoint.hpp"
#include "station/station_handlers.hpp"

using namespace velmora;

namespace {

constexpr const char* windowsServiceName = "Velmora";

// Opens the log file of this run: its name, or "" when it could not be opened.
std::string openLog(SystemTime now) {
  std::string logFileName =
      "log_" + std::string(serviceVersion) + "_" + formatMinuteStamp(now) + ".log";
  std::string error;
  if (!openLogFile(logFileName, &error)) {
    logLine("Warning: Could not open log file: " + error + ". Logging to terminal only.");
    logFileName.clear();
  } else {
    logLine("=== Velmora version " + std::string(serviceVersion) + " started at " +
            formatRfc3339(now) + " ===");
    logLine("Logging to: " + logFileName);
  }
  logLine("Velmora version " + std::string(serviceVersion));
  return logFileName;
}

// The pages that may read the replies browser apps use, from ALLOWED_ORIGINS;
// none when it is blank or does not read (the log says why).
std::optional<AllowedOrigins> readAllowedOrigins() {
  auto [origins, err] =
      AllowedOrigins::parse(trimSpace(platform::environmentVariable("ALLOWED_ORIGINS")));
  if (err) {
    logLine("ALLOWED_ORIGINS: " + err.message());
    return std::nullopt;
  }
  if (!origins.none()) logLine("ALLOWED_ORIGINS: cross-origin replies for " + origins.describe());
  return origins;
}

// Routes registered through `browserApps` answer the allowed origins.
void registerRoutes(Router& router, const AllowedOrigins& origins, portCatalog& catalog,
                    const StationSetup& station) {
  CrossOriginRoutes browserApps(router, origins);
  browserApps.handle("/time", timeHandler);
  browserApps.handle("/health", healthHandler);
  browserApps.handle("/serial", serialHandler(catalog));
  browserApps.handle("/usb", usbHandler(catalog));
  browserApps.handle("/serial/weight", weightHandler(serialScales, catalog));
  browserApps.handle("/usb/weight", weightHandler(usbScales, catalog));
  browserApps.handle("/ports", listPortsHandler(catalog));
  browserApps.handle("/serial/ports",
                     listClassPortsHandler(catalog, "rs232", "SERIAL_PORTS", "rs232_ports"));
  browserApps.handle("/usb/ports", listClassPortsHandler(catalog, "usb", "USB_PORTS", "usb_ports"));
  browserApps.handle("/status", statusHandler(station));
  browserApps.handle("/metrics", metricsHandler(station));
  router.handle("/station", stationPageHandler);
  router.handle("/camera/snapshot", cameraSnapshotHandler);
  router.handle("/camera/test", cameraTestHandler);
  router.handle("/camera/sample", cameraSampleHandler);
  router.handle("/camera/stream", cameraStreamHandler);
  router.handle("/camera/stream/sample", cameraSampleStreamHandler);
  router.handle("/camera/encrypt", cameraEncryptHandler, BodyUse::keep);
}

void logEndpoints(const std::string& localIp) {
  const std::string addr = ":" + listenPortText();
  logLine("\n=== Starting HTTP server on port " + addr + " ===");
  logLine("Local IP Address: " + localIp);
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

void logNetworkAccess(const std::string& localIp) {
  const std::string addr = ":" + listenPortText();
  logLine("\nNetwork Access:");
  logLine("  Serial:  http://" + localIp + addr + "/serial");
  logLine("  USB:     http://" + localIp + addr + "/usb");
  logLine("  Camera:  http://" + localIp + addr + "/camera/snapshot");
}

int runVelmora(platform::HostControl& host) {
  if (host.service)
    logToFileOnly();
  else
    platform::switchOffConsoleSelection();
  StationSetup station;
  station.startedAt = std::chrono::system_clock::now();
  station.startedSteady = std::chrono::steady_clock::now();
  station.windowsService = host.service;
  std::string logFile = openLog(station.startedAt);
  if (!logFile.empty()) station.logFile = fullPath(logFile);
  // A list that does not read stops the start before anything else is done.
  std::optional<AllowedOrigins> origins = readAllowedOrigins();
  if (!origins) return 1;

  portCatalog catalog;
  logLine("Scanning serial ports before accepting requests...");
  if (Error err = catalog.scan()) {
    logLine("Startup port scan failed: " + err.message() + ". The server will still start.");
  }
  logSavedPorts(catalog);

  logLine("Reads open one port at " + std::to_string(serialBaudRate) + " baud and do not scan");

  station.catalog = &catalog;
  Router router;
  registerRoutes(router, *origins, catalog, station);

  std::string localIp = platform::getLocalIp();
  logEndpoints(localIp);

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

  logNetworkAccess(localIp);
  logLine("\nReady to accept requests...\n");
  auto cameraCheck = prepareCameraCheck(cameraConfigPath());

  // The start-up report is out, on the console and in the file, by the
  // time the port answers.
  flushLog();
  CancelCallback logStop(host.stop, [] { logLine("Service stop requested"); });
  Error err = serveHttp(listenPort, router,
                        {.listening = host.reportRunning,
                         .stop = &host.stop,
                         .background = {cameraCheck, host.watchStop}});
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
  auto forcedEnd = [] {
    logLine("Service stopped without waiting for the requests still running");
    flushLog(std::chrono::seconds(1));
  };
  std::_Exit(platform::runHosted(windowsServiceName, body, forcedEnd));
}
