#include "station/station_facts.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "camera/camera_settings.hpp"
#include "camera/process_limit.hpp"
#include "camera/stream/camera_hub.hpp"
#include "camera_codes/camera_key.hpp"
#include "core/service_info.hpp"
#include "platform/local_address.hpp"
#include "platform/serial_ports.hpp"
#include "platform/utf8_path.hpp"
#include "station/build_version.hpp"

namespace velmora {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<StationPort> stationPorts(const catalogSnapshot& scan) {
  auto serialDefault = firstPortOf(scan, "rs232");
  auto usbDefault = firstPortOf(scan, "usb");
  // Every port listed, then those of a class list that the listing missed
  // (a USB adapter's link found in /dev).
  std::vector<std::string> names = scan.allPorts;
  for (const auto* list : {&scan.rs232Ports, &scan.usbPorts}) {
    for (const auto& name : *list) {
      if (!contains(names, name)) names.push_back(name);
    }
  }
  std::vector<StationPort> ports;
  for (const auto& name : names) {
    StationPort port;
    port.port = name;
    port.kind = contains(scan.usbPorts, name)     ? "usb"
                : contains(scan.rs232Ports, name) ? "rs232"
                                                  : "";
    port.description = deviceFor(scan.devices, name);
    port.serialDefault = !serialDefault.err && serialDefault.value == name;
    port.usbDefault = !usbDefault.err && usbDefault.value == name;
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<std::string> stationUrls() {
  std::vector<std::string> urls;
  for (const auto& address : platform::lanAddresses())
    urls.push_back("http://" + address + ":" + listenPortText() + "/station");
  return urls;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::pathFromUtf8(path), ec);
}

}  // namespace

std::string fullPath(const std::string& path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  return ec ? path : platform::pathToUtf8(full.lexically_normal());
}

Task<StationFacts> gatherStationFacts(const StationSetup& setup) {
  StationFacts facts;
  facts.version = buildVersion();
  facts.os = platform::osName;
  facts.startedAt = setup.startedAt;
  facts.uptime = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - setup.startedSteady);
  facts.computerName = platform::computerName();
  facts.listening = serverStats().listening();
  facts.stationUrls = stationUrls();
  facts.logFile = setup.logFile;
  facts.windowsService = setup.windowsService;

  facts.ffmpeg = co_await ffmpegVersions().facts();

  facts.keyPath = fullPath(cameraKeyPath());
  facts.keyPresent = isFile(facts.keyPath);
  if (const auto& key = loadCameraKey(); key.err) facts.keyError = key.err.message();
  facts.cameraFilePath = fullPath(cameraConfigPath());
  facts.cameraFile = summarizeCameraFile(facts.cameraFilePath);

  catalogSnapshot scan = setup.catalog->snapshot();
  facts.scannedAt = scan.scannedAt;
  facts.scanError = scan.scanErr;
  facts.ports = stationPorts(scan);

  facts.connections = serverStats().openConnections();
  facts.cameraSessions = cameraHub().sessions();
  facts.ffmpegProcesses = cameraProcessLimit().taken();
  facts.ffmpegLimit = maxCameraProcesses;
  facts.ffmpegRuns = ffmpegRunCounts();
  facts.requests = serverStats().requests();
  facts.scaleReaders = readerHub().readers();
  facts.scaleFrames = readerHub().frameCounts();
  co_return facts;
}

}  // namespace velmora
