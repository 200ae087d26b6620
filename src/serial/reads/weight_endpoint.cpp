#include "serial/reads/weight_endpoint.hpp"

#include "base/text.hpp"
#include "core/clock.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"
#include "serial/reads/scale_read.hpp"
#include "serial/scale_port.hpp"
#include "serial/weight/weight_read.hpp"
#include "serial/weight/weight_reply.hpp"

namespace velmora {
namespace {

// Writes the reply to a finished read: the weight, or why there is none.
// `own` is the port the request opened for itself, if it did.
void replyWeightRead(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& port,
                     const WeightRead& read, const ScalePort* own) {
  logLine(request.logPrefix + " Read " + std::to_string(read.choice.reader().bytesReceived()) +
          " bytes from " + port.loggedName);
  if (const auto& answer = read.choice.answer()) {
    logLine(request.logPrefix + " Weight frame from " + port.loggedName + ": " +
            escapeLogValue(answer->frame) + " (" + std::string(answer->format) + ")");
    std::string json = weightReplyJson(request.scales.source, port.name, *answer,
                                       formatRfc3339(std::chrono::system_clock::now()));
    if (own)
      replyScaleJson(w, request, *own, json);
    else
      replyScaleJson(w, request, json);
    return;
  }
  if (read.err) {
    writeTextError(w, readRefusal(request, port, read.err));
    return;
  }
  Error shortfall = shortfallRefusal(read.choice);
  if (!shortfall) {
    writeTextError(w, readRefusal(request, port, readTimeoutError(readTimeout)));
    return;
  }
  logLine(request.logPrefix + " No weight from port " + port.loggedName + ": " +
          shortfall.message());
  writeTextError(w, shortfall);
}

// The weight from the frames that the port's running reader reads after
// the request: the tail of a frame under way is skipped, as after an open.
Task<void> readWeightBesideFeed(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& port,
                          PortReader& reader, LineTap& tap) {
  LeavesReader detach(reader, tap);
  const bool stable = request.query.options.stable;
  logLine(request.logPrefix + " Reading weight from the running reader of port " +
          port.loggedName + " (timeout: " + formatDuration(readTimeout) +
          (stable ? ", stable" : "") + ")");
  using Start = FrameReader::Start;
  WeightRead read{WeightChoice(stable, tap.startsAtFrame ? Start::atBoundary : Start::midStream),
                  {}};
  const auto deadline = std::chrono::steady_clock::now() + readTimeout;
  while (!read.choice.answer()) {
    auto came = co_await reader.nextReads(tap, deadline);
    for (const std::string& bytes : came.reads) {
      read.choice.feed(bytes);
      if (read.choice.answer()) break;
    }
    if (read.choice.answer()) break;
    read.err = came.lost;
    if (came.lost || came.reads.empty()) break;
  }
  if (co_await platform::cancelRequested()) co_return;  // the client has gone
  replyWeightRead(w, request, port, read, nullptr);
}

// A weight read of the port, opened for this request.
Task<void> readWeightFromOwnPort(ResponseWriter& w, const ScaleRequest& request, const ChosenPort& chosen) {
  auto opened = co_await openScalePort(request, chosen);
  if (opened.err) {
    writeTextError(w, opened.err);
    co_return;
  }
  ScalePort& port = opened.value;
  const WeightOptions& options = request.query.options;

  logLine(request.logPrefix + " Reading weight from port: " + chosen.loggedName +
          " (timeout: " + formatDuration(readTimeout) + (options.stable ? ", stable" : "") + ")");
  if (!options.ask.empty()) {
    logLine(request.logPrefix + " Asking the scale with " + quote(options.ask) + " every " +
            formatDuration(askInterval) + " until it answers");
  }
  WeightRead read = co_await readWeight(*port.line, options, readTimeout);
  replyWeightRead(w, request, chosen, read, &port);
  co_await closePortAndReply(w, port);
}

}  // namespace

Handler weightHandler(ScaleClass scales, const portCatalog& catalog) {
  return scaleReadHandler(std::move(scales), catalog, {true, readWeightBesideFeed, readWeightFromOwnPort});
}

}  // namespace velmora
