#include "serial/port_catalog.hpp"

#include <chrono>

#include "platform/run_here.hpp"
#include "platform/serial_ports.hpp"
#include "serial/windows_port_devices.hpp"

namespace velmora {

ScanSources systemScanSources() {
  ScanSources sources;
  sources.osName = platform::osName;
  sources.listPorts = platform::listSerialPorts;
  if (sources.osName == "windows") {
    sources.portDevices = windowsPortDevices;
  } else {
    sources.portDevices = []() -> Task<Result<DescriptionTable>> {
      co_return Result<DescriptionTable>{platform::usbPortDescriptions(), {}};
    };
  }
  return sources;
}

portCatalog::portCatalog(ScanSources sources) : sources_(std::move(sources)) {}

Error portCatalog::scan() {
  Error err;
  platform::runHere([](portCatalog& catalog, Error& err) -> Task<void> {
    err = co_await catalog.awaitScan();
  }(*this, err));
  return err;
}

Task<Error> portCatalog::awaitScan() {
  auto listed = sources_.listPorts();
  if (listed.err) {
    replace({}, {}, {}, {}, listed.err.message());
    co_return listed.err;
  }
  std::vector<std::string> all = std::move(listed.value);

  auto described = co_await sources_.portDevices();
  if (described.err) {
    replace(all, {}, {}, {}, described.err.message());
    co_return described.err;
  }
  PortClasses classes = classifyPorts(sources_.osName, all, described.value);

  // Windows classifies by description, so without any it knows nothing.
  std::string errorText;
  if (sources_.osName == "windows" && described.value.empty()) {
    classes = {};
    errorText = "Windows PnP returned no COM device descriptions";
  }
  replace(std::move(all), std::move(classes.usb), std::move(classes.rs232),
          std::move(described.value), errorText);
  co_return errorText.empty() ? Error() : Error(errorText);
}

void portCatalog::replace(std::vector<std::string> all, std::vector<std::string> usb,
                          std::vector<std::string> rs232, DescriptionTable newDevices,
                          std::string newScanErr) {
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(mu);
  allPorts = std::move(all);
  usbPorts = std::move(usb);
  rs232Ports = std::move(rs232);
  devices = std::move(newDevices);
  scanErr = std::move(newScanErr);
  scannedAt = now;
}

catalogSnapshot portCatalog::snapshot() const {
  std::lock_guard lock(mu);
  return {allPorts, usbPorts, rs232Ports, devices, scanErr, scannedAt};
}

Result<std::string> portCatalog::firstPort(std::string_view kind) const {
  return firstPortOf(snapshot(), kind);
}

Result<std::string> firstPortOf(const catalogSnapshot& current, std::string_view kind) {
  if (!current.scanErr.empty()) return {"", Error("port scan failed: " + current.scanErr)};
  const auto& ports = classPorts(current, kind);
  if (ports.empty()) {
    return {"", Error(std::string("no ") + (kind == "usb" ? "USB" : "RS232") +
                      " ports in the last scan")};
  }
  return {ports.front(), {}};
}

const std::vector<std::string>& classPorts(const catalogSnapshot& snapshot, std::string_view kind) {
  return kind == "usb" ? snapshot.usbPorts : snapshot.rs232Ports;
}

}  // namespace velmora
