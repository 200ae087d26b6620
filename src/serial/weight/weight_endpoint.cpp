#include "serial/weight/weight_endpoint.hpp"

#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "serial/weight/weight_options.hpp"
#include "serial/weight/weight_read.hpp"
#include "serial/weight/weight_reply.hpp"

namespace velmora {
namespace {

void replyWeight(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                 const WeightReading& reading) {
  logLine(request.logPrefix + " Weight frame from " + port.loggedName + ": " +
          escapeLogValue(reading.frame) + " (" + std::string(reading.format) + ")");
  replyScaleJson(w, request, port,
                 weightReplyJson(request.scales.source, port.name, reading,
                                 formatRfc3339(std::chrono::system_clock::now())));
}

// Writes the reply to a finished read: the weight, or why there is none.
void replyWeightRead(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                     const WeightRead& read) {
  if (const auto& answer = read.choice.answer()) {
    replyWeight(w, request, port, *answer);
    return;
  }
  if (read.err) {
    replyReadError(w, request, port, read.err);
    return;
  }
  std::optional<WeightErrorReply> shortfall = shortfallReply(read.choice);
  if (!shortfall) {
    replyReadError(w, request, port, readTimeoutError(readTimeout));
    return;
  }
  logLine(request.logPrefix + " No weight from port " + port.loggedName + ": " +
          shortfall->text);
  writeTextError(w, shortfall->status, shortfall->text);
}

Task<void> serveWeight(ResponseWriter& w, const Request& r, const ScaleClass& scales,
                       const portCatalog& catalog) {
  ScaleRequest request = logScaleRequest(r, scales);
  auto options = weightOptions(r.rawQuery);
  if (options.err) {
    logLine(request.logPrefix + " " + options.err.message());
    writeTextError(w, 400, options.err.message());
    co_return;
  }
  std::optional<ScalePort> port = co_await openScalePort(w, request, catalog);
  if (!port) co_return;

  logLine(request.logPrefix + " Reading weight from port: " + port->loggedName +
          " (timeout: " + formatDuration(readTimeout) + (options.value.stable ? ", stable" : "") +
          ")");
  if (!options.value.ask.empty()) {
    logLine(request.logPrefix + " Asking the scale with " + quote(options.value.ask) +
            " every " + formatDuration(askInterval) + " until it answers");
  }
  WeightRead read = co_await readWeight(*port->line, options.value, readTimeout);
  logLine(request.logPrefix + " Read " + std::to_string(read.choice.reader().bytesReceived()) +
          " bytes from " + port->loggedName);
  replyWeightRead(w, request, *port, read);
  co_await closePortAndReply(w, port);
}

}  // namespace

Handler weightHandler(ScaleClass scales, const portCatalog& catalog) {
  return [scales = std::move(scales), &catalog](ResponseWriter& w, const Request& r) {
    return serveWeight(w, r, scales, catalog);
  };
}

}  // namespace velmora
