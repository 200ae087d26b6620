#include "serial/device_read.hpp"

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"
#include "serial/scale_port.hpp"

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

Task<void> serveDeviceRead(ResponseWriter& w, const Request& r, const ScaleClass& scales,
                           const portCatalog& catalog) {
  ScaleRequest request = readScaleRequest(r, scales);
  auto chosen = choosePort(request, catalog);
  if (chosen.err) {
    writeTextError(w, chosen.err);
    co_return;
  }
  auto opened = co_await openScalePort(request, chosen.value);
  if (opened.err) {
    writeTextError(w, opened.err);
    co_return;
  }
  ScalePort& port = opened.value;

  // Cancelled when the client leaves; the read below then ends at once.
  co_await platform::sleepFor(settleTime);

  logLine(request.logPrefix + " Reading from port: " + port.port.loggedName +
          " (timeout: " + formatDuration(readTimeout) + ")");
  std::string buf(readBufferSize, '\0');
  auto read = co_await readWithTimeout(*port.line, buf.data(), buf.size(), readTimeout);
  if (read.err) {
    writeTextError(w, readRefusal(request, port.port, read.err));
  } else {
    logLine(request.logPrefix + " Read " + std::to_string(read.value) + " bytes from " +
            port.port.loggedName);
    replyScaleJson(w, request, port,
                   deviceReadJson(scales.source, port.port.name,
                                  std::string_view(buf).substr(0, read.value)));
  }
  co_await closePortAndReply(w, port);
}

}  // namespace

Handler deviceReadHandler(ScaleClass scales, const portCatalog& catalog) {
  return [scales = std::move(scales), &catalog](ResponseWriter& w, const Request& r) {
    return serveDeviceRead(w, r, scales, catalog);
  };
}

Handler serialHandler(const portCatalog& catalog) {
  return deviceReadHandler(serialScales, catalog);
}

Handler usbHandler(const portCatalog& catalog) { return deviceReadHandler(usbScales, catalog); }

}  // namespace velmora
