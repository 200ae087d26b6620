#include "serial/port_lists.hpp"

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "core/logger.hpp"

namespace velmora {
namespace {

void writeStrings(JsonWriter& json, const std::vector<std::string>& items) {
  json.beginArray();
  for (const auto& item : items) json.value(item);
  json.endArray();
}

void writePortInfos(JsonWriter& json, const std::vector<portInfo>& infos) {
  json.beginArray();
  for (const auto& info : infos) {
    json.beginObject().key("port").value(info.port);
    if (info.device) json.key("device").value(*info.device);
    if (info.first) json.key("first").value(true);
    json.endObject();
  }
  json.endArray();
}

void writeClass(JsonWriter& json, std::string_view key, const std::vector<std::string>& ports,
                const DescriptionTable& devices) {
  json.key(key);
  writePortInfos(json, portInfoList(ports, devices));
}

// Every key below is written in byte order of the key names.
std::string allPortsJson(const catalogSnapshot& s, const std::string& os) {
  JsonWriter json;
  json.beginObject();
  if (!s.scanErr.empty()) json.key("classification_error").value(s.scanErr);
  json.key("count").value(static_cast<std::int64_t>(s.allPorts.size()));
  json.key("os").value(os);
  json.key("ports");
  writeStrings(json, s.allPorts);
  writeClass(json, "rs232_ports", s.rs232Ports, s.devices);
  json.key("scanned_at").value(formatRfc3339(s.scannedAt));
  writeClass(json, "usb_ports", s.usbPorts, s.devices);
  json.endObject();
  return json.str();
}

std::string classPortsJson(const catalogSnapshot& s, const std::string& os,
                           const std::vector<std::string>& ports, const std::string& jsonKey) {
  JsonWriter json;
  json.beginObject().key("all_serial_ports");
  writeStrings(json, s.allPorts);
  if (!s.scanErr.empty()) json.key("classification_error").value(s.scanErr);
  json.key("count").value(static_cast<std::int64_t>(ports.size()));
  json.key("first_port").value(ports.empty() ? std::string() : ports.front());
  json.key("os").value(os);
  // The class key sorts before "scanned_at" ("rs232_ports") or after it
  // ("usb_ports").
  bool classFirst = jsonKey < "scanned_at";
  if (classFirst) writeClass(json, jsonKey, ports, s.devices);
  json.key("scanned_at").value(formatRfc3339(s.scannedAt));
  if (!classFirst) writeClass(json, jsonKey, ports, s.devices);
  json.endObject();
  return json.str();
}

// Rescans and takes the snapshot to answer with. Replies 500 and returns
// nothing when the scan failed without finding any port name.
Task<std::optional<catalogSnapshot>> rescan(ResponseWriter& w, portCatalog& catalog,
                                            const std::string& logTag, Error* scanError) {
  *scanError = co_await catalog.awaitScan();
  catalogSnapshot snapshot = catalog.snapshot();
  if (*scanError && snapshot.allPorts.empty()) {
    logLine("[" + logTag + "] Error listing ports: " + scanError->message());
    writeTextError(w, 500, "Error listing ports: " + scanError->message());
    co_return std::nullopt;
  }
  co_return snapshot;
}

Task<void> listPorts(ResponseWriter& w, const Request& r, portCatalog& catalog) {
  logLine("[PORTS] Request from " + r.remoteAddr);
  Error scanError;
  auto snapshot = co_await rescan(w, catalog, "PORTS", &scanError);
  if (!snapshot) co_return;
  if (scanError) logLine("[PORTS] Classification warning: " + scanError.message());
  logLine("[PORTS] Found " + std::to_string(snapshot->allPorts.size()) +
          " ports: " + formatList(snapshot->allPorts));
  writeJsonReply(w, allPortsJson(*snapshot, catalog.osName()));
  logLine("[PORTS] Response sent successfully");
}

Task<void> listClassPorts(ResponseWriter& w, const Request& r, portCatalog& catalog,
                          std::string kind, std::string logTag, std::string jsonKey) {
  logLine("[" + logTag + "] Request from " + r.remoteAddr);
  Error scanError;
  auto snapshot = co_await rescan(w, catalog, logTag, &scanError);
  if (!snapshot) co_return;
  const auto& ports = classPorts(*snapshot, kind);
  logLine("[" + logTag + "] Found " + std::to_string(ports.size()) + " ports from " +
          std::to_string(snapshot->allPorts.size()) + " total");
  writeJsonReply(w, classPortsJson(*snapshot, catalog.osName(), ports, jsonKey));
  logLine("[" + logTag + "] Response sent successfully");
}

std::string firstOrNone(const std::vector<std::string>& ports) {
  return ports.empty() ? "(none)" : ports.front();
}

}  // namespace

std::vector<portInfo> portInfoList(const std::vector<std::string>& ports,
                                   const DescriptionTable& devices) {
  std::vector<portInfo> infos;
  infos.reserve(ports.size());
  for (const auto& port : ports) infos.push_back({port, deviceFor(devices, port), infos.empty()});
  return infos;
}

Handler listPortsHandler(portCatalog& catalog) {
  return [&catalog](ResponseWriter& w, const Request& r) { return listPorts(w, r, catalog); };
}

Handler listClassPortsHandler(portCatalog& catalog, std::string kind, std::string logTag,
                              std::string jsonKey) {
  return [&catalog, kind = std::move(kind), logTag = std::move(logTag),
          jsonKey = std::move(jsonKey)](ResponseWriter& w, const Request& r) {
    return listClassPorts(w, r, catalog, kind, logTag, jsonKey);
  };
}

void logSavedPorts(const portCatalog& catalog) {
  catalogSnapshot s = catalog.snapshot();
  if (!s.scanErr.empty()) {
    logLine("Port classification unavailable: " + s.scanErr);
    logLine("Discovered serial ports: " + formatList(s.allPorts));
    logLine("Reads without ?port= will return 503 until a port list request succeeds.");
    return;
  }
  logLine("RS232 ports: " + formatList(s.rs232Ports) + " (plain /serial opens " +
          firstOrNone(s.rs232Ports) + ")");
  logLine("USB ports: " + formatList(s.usbPorts) + " (plain /usb opens " + firstOrNone(s.usbPorts) +
          ")");
  logLine("Pass ?port= to open one exact port. Port list requests rescan.");
}

}  // namespace velmora
