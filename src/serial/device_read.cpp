#include "serial/device_read.hpp"

#include <thread>

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "core/service_info.hpp"
#include "platform/offload_blocking.hpp"
#include "serial/request_port.hpp"

namespace velmora {
namespace {

std::string deviceReadJson(const std::string& source, const std::string& port,
                           std::string_view data) {
  JsonWriter json;
  json.beginObject()
      .key("source")
      .value(source)
      .key("port")
      .value(port)
      .key("data")
      .value(data)
      .key("bytes_read")
      .value(static_cast<std::int64_t>(data.size()))
      .key("timestamp")
      .value(formatRfc3339(std::chrono::system_clock::now()))
      .endObject();
  return json.str();
}

// The port named in the request, else the first saved one of the class.
// Replies 503 and returns "" when there is neither.
std::string choosePort(ResponseWriter& w, const std::string& requested, const std::string& kind,
                       const portCatalog& catalog, const std::string& logPrefix) {
  if (!requested.empty()) {
    logLine(logPrefix + " Opening requested port " + escapeLogValue(requested) +
            " without scanning");
    return requested;
  }
  auto first = catalog.firstPort(kind);
  if (first.err) {
    logLine(logPrefix + " No saved port: " + first.err.message());
    writeTextError(w, 503,
                   first.err.message() + ". Request a port list to rescan, or pass ?port=.");
    return "";
  }
  logLine(logPrefix + " Opening first saved " + kind + " port " + first.value +
          " without scanning");
  return first.value;
}

void serveDeviceRead(ResponseWriter& w, const Request& r, const std::string& source,
                     const std::string& kind, const portCatalog& catalog) {
  std::string target = requestTarget(r);
  std::string requested = portFromTarget(target);
  logLine("[" + source + "] version " + serviceVersion + " request " + escapeLogValue(target) +
          " resolved port " + quote(requested) + " from " + r.remoteAddr);
  const std::string logPrefix = "[" + source + "]";

  std::string port = choosePort(w, requested, kind, catalog, logPrefix);
  if (port.empty()) return;
  const std::string loggedPort = escapeLogValue(port);

  logLine(logPrefix + " Opening port: " + loggedPort + " at " + std::to_string(serialBaudRate) +
          " baud");
  auto opened = openSerialPort(port, serialBaudRate);
  if (opened.err) {
    logLine(logPrefix + " Error opening port " + loggedPort + ": " + opened.err.message());
    writeTextError(w, 503,
                   "Error opening " + source + " port " + port + ": " + opened.err.message());
    return;
  }
  // Closed when this function returns, after the reply went out.
  std::unique_ptr<platform::SerialDevice> device = std::move(opened.value);
  logLine(logPrefix + " Successfully opened port: " + loggedPort);

  std::this_thread::sleep_for(settleTime);

  logLine(logPrefix + " Reading from port: " + loggedPort +
          " (timeout: " + formatDuration(readTimeout) + ")");
  std::string buf(readBufferSize, '\0');
  auto read = readWithTimeout(*device, buf.data(), buf.size(), readTimeout);
  if (read.err) {
    logLine(logPrefix + " Error reading from port " + loggedPort + ": " + read.err.message());
    writeTextError(w, 500, "Error reading from " + source + " port: " + read.err.message());
    return;
  }
  logLine(logPrefix + " Read " + std::to_string(read.value) + " bytes from " + loggedPort);
  logLine(logPrefix + " Closing port: " + loggedPort);

  writeJsonReply(w, deviceReadJson(source, port, std::string_view(buf).substr(0, read.value)));
  logLine(logPrefix + " Response sent successfully");
}

// The open, the pause and the read still block: on a thread of their own.
Task<void> serveDeviceReadOffloaded(ResponseWriter& w, const Request& r, std::string source,
                                    std::string kind, const portCatalog& catalog) {
  co_await platform::offloadBlocking([&] { serveDeviceRead(w, r, source, kind, catalog); });
}

}  // namespace

Result<std::unique_ptr<platform::SerialDevice>> openSerialPort(const std::string& portName,
                                                               int baudRate) {
  return platform::openSerialDevice(portName, baudRate);
}

Result<std::size_t> readWithTimeout(platform::SerialDevice& port, char* buf, std::size_t size,
                                    std::chrono::milliseconds timeout) {
  platform::SerialRead read = port.read(buf, size, timeout);
  if (read.timedOut) return {0, Error("read timeout after " + formatDuration(timeout))};
  if (read.err) return {0, read.err};
  return {read.count, {}};
}

Handler deviceReadHandler(std::string source, std::string kind, const portCatalog& catalog) {
  return [source = std::move(source), kind = std::move(kind), &catalog](ResponseWriter& w,
                                                                       const Request& r) {
    return serveDeviceReadOffloaded(w, r, source, kind, catalog);
  };
}

Handler serialHandler(const portCatalog& catalog) {
  return deviceReadHandler("SERIAL", "rs232", catalog);
}

Handler usbHandler(const portCatalog& catalog) { return deviceReadHandler("USB", "usb", catalog); }

}  // namespace velmora
