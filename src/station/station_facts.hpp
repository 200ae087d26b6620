// Everything /status and /metrics tell, gathered afresh for each request
// from what the service keeps anyway: the server's counts, the camera
// sessions and processes, the camera files, the last port scan, the scale
// readers of the live feed. Gathering opens no port and scans nothing; the
// only program it may run is "ffmpeg -version", once per ffmpeg path.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_file_summary.hpp"
#include "camera/ffmpeg_runs.hpp"
#include "camera/ffmpeg_version.hpp"
#include "camera/stream/live_session.hpp"
#include "core/clock.hpp"
#include "core/server_stats.hpp"
#include "serial/feed/reader_hub.hpp"
#include "serial/port_catalog.hpp"

namespace velmora {

// What only the start-up knows; it outlives the handlers.
struct StationSetup {
  SystemTime startedAt;
  std::chrono::steady_clock::time_point startedSteady;
  bool windowsService = false;
  std::string logFile;  // full path; "" when the service logs to no file
  const portCatalog* catalog = nullptr;
};

// A port of the last scan.
struct StationPort {
  std::string port;
  std::string kind;  // "rs232", "usb", or "" when the scan could not classify it
  std::optional<std::string> description;
  bool serialDefault = false;  // a plain /serial opens it
  bool usbDefault = false;     // a plain /usb opens it
};

struct StationFacts {
  // The service.
  std::string version;
  std::string os;
  SystemTime startedAt;
  std::chrono::milliseconds uptime{0};
  std::string computerName;
  std::vector<std::string> listening;
  std::vector<std::string> stationUrls;  // http://ADDR:8080/station for every LAN address
  std::string logFile;
  bool windowsService = false;

  FfmpegFacts ffmpeg;

  std::string keyPath;  // full path
  bool keyPresent = false;
  std::string keyError;  // why the key could not be loaded at start

  std::string cameraFilePath;  // full path
  CameraFileSummary cameraFile;

  // The last port scan.
  SystemTime scannedAt;
  std::string scanError;
  std::vector<StationPort> ports;

  // What runs now.
  int connections = 0;
  std::vector<LiveSession::Facts> cameraSessions;
  int ffmpegProcesses = 0;
  int ffmpegLimit = 0;
  FfmpegRunCounts ffmpegRuns;
  std::vector<ServerStats::RequestCount> requests;
  std::vector<PortReader::Facts> scaleReaders;
  std::vector<ReaderHub::FrameCount> scaleFrames;
};

Task<StationFacts> gatherStationFacts(const StationSetup& setup);

// A path as the full path from the working folder.
std::string fullPath(const std::string& path);

}  // namespace velmora
