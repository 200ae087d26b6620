#include "serial/weight/weight_endpoint.hpp"

#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "serial/scale_port.hpp"
#include "serial/weight/weight_read.hpp"
#include "serial/weight/weight_reply.hpp"

namespace velmora {
namespace {

void replyWeight(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                 const WeightReading& reading) {
  logLine(request.logPrefix + " Weight frame from " + port.port.loggedName + ": " +
          escapeLogValue(reading.frame) + " (" + std::string(reading.format) + ")");
  replyScaleJson(w, request, port,
                 weightReplyJson(request.scales.source, port.port.name, reading,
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
    writeTextError(w, readRefusal(request, port.port, read.err));
    return;
  }
  Error shortfall = shortfallRefusal(read.choice);
  if (!shortfall) {
    writeTextError(w, readRefusal(request, port.port, readTimeoutError(readTimeout)));
    return;
  }
  logLine(request.logPrefix + " No weight from port " + port.port.loggedName + ": " +
          shortfall.message());
  writeTextError(w, shortfall);
}

Task<void> serveWeight(ResponseWriter& w, const Request& r, const ScaleClass& scales,
                       const portCatalog& catalog) {
  ScaleRequest request = readScaleRequest(r, scales);
  if (Error refused = optionsRefusal(request)) {
    writeTextError(w, refused);
    co_return;
  }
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
  const WeightOptions& options = request.query.options;

  logLine(request.logPrefix + " Reading weight from port: " + port.port.loggedName +
          " (timeout: " + formatDuration(readTimeout) + (options.stable ? ", stable" : "") + ")");
  if (!options.ask.empty()) {
    logLine(request.logPrefix + " Asking the scale with " + quote(options.ask) + " every " +
            formatDuration(askInterval) + " until it answers");
  }
  WeightRead read = co_await readWeight(*port.line, options, readTimeout);
  logLine(request.logPrefix + " Read " + std::to_string(read.choice.reader().bytesReceived()) +
          " bytes from " + port.port.loggedName);
  replyWeightRead(w, request, port, read);
  co_await closePortAndReply(w, port);
}

}  // namespace

Handler weightHandler(ScaleClass scales, const portCatalog& catalog) {
  return [scales = std::move(scales), &catalog](ResponseWriter& w, const Request& r) {
    return serveWeight(w, r, scales, catalog);
  };
}

}  // namespace velmora
