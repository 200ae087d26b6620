// The service's memory of the last serial port scan. Port list requests
// scan and replace it; device reads only take copies.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/clock.hpp"
#include "platform/task.hpp"
#include "serial/port_classes.hpp"

namespace velmora {

// A copy of the catalogue's contents that belongs to the caller.
struct catalogSnapshot {
  std::vector<std::string> allPorts;    // as listed, not sorted
  std::vector<std::string> usbPorts;    // natural order
  std::vector<std::string> rs232Ports;  // natural order
  DescriptionTable devices;
  std::string scanErr;  // empty when the scan fully succeeded
  SystemTime scannedAt{};
};

// What a scan asks of the system. Tests put in their own to run the Windows
// path on Linux and the other way round.
struct ScanSources {
  std::string osName;
  std::function<Result<std::vector<std::string>>()> listPorts;
  std::function<Task<Result<DescriptionTable>>()> portDevices;
};

// The real system: its port listing and, on Windows, the PowerShell
// descriptions, elsewhere the USB adapter names from the system.
ScanSources systemScanSources();

class portCatalog {
 public:
  explicit portCatalog(ScanSources sources = systemScanSources());

  // Lists, describes (on Windows a PowerShell query, awaited), classifies
  // and stores. Returns an error, with the same text as the stored scanErr,
  // unless all of it succeeded (and, on Windows, some port was described).
  Task<Error> awaitScan();
  // awaitScan() on the calling thread, for the start-up scan before the
  // server runs.
  Error scan();
  void replace(std::vector<std::string> all, std::vector<std::string> usb,
               std::vector<std::string> rs232, DescriptionTable devices, std::string scanErr);
  catalogSnapshot snapshot() const;
  // The first port of a class ("usb", anything else meaning RS-232) from
  // the last scan; never scans.
  Result<std::string> firstPort(std::string_view kind) const;

  // The operating-system name that classification uses.
  const std::string& osName() const { return sources_.osName; }

 private:
  const ScanSources sources_;
  mutable std::mutex mu;
  std::vector<std::string> allPorts;
  std::vector<std::string> usbPorts;
  std::vector<std::string> rs232Ports;
  DescriptionTable devices;
  std::string scanErr;
  SystemTime scannedAt{};
};

// The class list of a snapshot that `kind` selects ("usb" or RS-232).
const std::vector<std::string>& classPorts(const catalogSnapshot& snapshot, std::string_view kind);

// The port a read of class `kind` opens without ?port=: the first of its
// class list, or why there is none (a failed scan, an empty class).
Result<std::string> firstPortOf(const catalogSnapshot& snapshot, std::string_view kind);

}  // namespace velmora
