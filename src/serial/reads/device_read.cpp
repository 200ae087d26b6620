#include "serial/reads/device_read.hpp"

#include "base/json_writer.hpp"
#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"
#include "serial/reads/scale_read.hpp"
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

void replyBytes(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& port,
                std::string_view data, const ScalePort* own) {
  logLine(request.logPrefix + " Read " + std::to_string(data.size()) + " bytes from " +
          port.loggedName);
  std::string json = deviceReadJson(request.scales.source, port.name, data);
  if (own)
    replyScaleJson(w, request, *own, json);
  else
    replyScaleJson(w, request, json);
}

// The next bytes the port's running reader reads.
Task<void> readBytesBesideFeed(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& port,
                          PortReader& reader, LineTap& tap) {
  LeavesReader detach(reader, tap);
  logLine(request.logPrefix + " Reading from the running reader of port " + port.loggedName +
          " (timeout: " + formatDuration(readTimeout) + ")");
  auto came = co_await reader.nextReads(tap, std::chrono::steady_clock::now() + readTimeout);
  if (!came.reads.empty()) {
    replyBytes(w, request, port, came.reads.front(), nullptr);
    co_return;
  }
  if (co_await platform::cancelRequested()) co_return;  // the client has gone
  writeTextError(w, readRefusal(request, port, came.lost ? came.lost : readTimeoutError(readTimeout)));
}

// One read of the port, opened for this request.
Task<void> readBytesFromOwnPort(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& chosen) {
  auto opened = co_await openScalePort(request, chosen);
  if (opened.err) {
    writeTextError(w, opened.err);
    co_return;
  }
  ScalePort& port = opened.value;

  // Cancelled when the client leaves; the read below then ends at once.
  co_await platform::sleepFor(settleTime);

  logLine(request.logPrefix + " Reading from port: " + chosen.loggedName +
          " (timeout: " + formatDuration(readTimeout) + ")");
  std::string buf(readBufferSize, '\0');
  auto read = co_await readWithTimeout(*port.line, buf.data(), buf.size(), readTimeout);
  if (read.err) {
    writeTextError(w, readRefusal(request, chosen, read.err));
  } else {
    replyBytes(w, request, chosen, std::string_view(buf).substr(0, read.value), &port);
  }
  co_await closePortAndReply(w, port);
}

}  // namespace

Handler deviceReadHandler(ScaleClass scales, const portCatalog& catalog) {
  return scaleReadHandler(std::move(scales), catalog, {false, readBytesBesideFeed, readBytesFromOwnPort});
}

Handler serialHandler(const portCatalog& catalog) {
  return deviceReadHandler(serialScales, catalog);
}

Handler usbHandler(const portCatalog& catalog) { return deviceReadHandler(usbScales, catalog); }

}  // namespace velmora
