#include "serial/reads/live_feed.hpp"

#include "core/event_stream.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"
#include "serial/feed/feed_events.hpp"
#include "serial/feed/reader_hub.hpp"
#include "serial/reads/scale_read.hpp"

namespace velmora {
namespace {

// A comment line after this long without any other line, so that the
// client and the service both notice a connection that died.
constexpr std::chrono::seconds keepAliveAfter{15};

// Sends the reader's events to the client as they come, and a keep-alive
// line when there is nothing to send, until the client can't be written to
// or leaves.
Task<void> streamEvents(ResponseWriter& w, PortReader& reader, FeedClient& client) {
  static const std::string keepAlive = eventStreamComment("keep-alive");
  beginEventStream(w);
  bool sent = co_await w.send(eventStreamRetry(feedRetry));
  auto lastSent = std::chrono::steady_clock::now();
  while (sent) {
    if (SharedEvent event = reader.take(client)) {
      sent = co_await w.send(*event);
    } else if (std::chrono::steady_clock::now() >= lastSent + keepAliveAfter) {
      sent = co_await w.send(keepAlive);
    } else {
      if (!co_await client.wake.wait(lastSent + keepAliveAfter) &&
          co_await platform::cancelRequested())
        co_return;  // the client has gone
      continue;
    }
    lastSent = std::chrono::steady_clock::now();
  }
}

Task<void> serveLiveFeed(ResponseWriter& w, const Request& r, const ScaleClass& scales,
                         const portCatalog& catalog) {
  auto target = readScaleTarget(w, r, scales, catalog, true);
  if (!target) co_return;
  const ScaleRequest& request = target->request;
  const ChosenPort& port = target->port;
  FeedClient client(scales.source);
  auto joined = co_await readerHub().joinFeed(request, port, client);
  if (joined.refusal) writeTextError(w, joined.refusal);
  if (!joined.reader) co_return;
  PortReader& reader = *joined.reader;
  {
    LeavesReader leave(reader, client);
    if (!co_await reader.waitPast(PortReader::Phase::opening, client.wake)) co_return;
    if (Error openErr = reader.openErr()) {
      writeTextError(w, openRefusal(request, port, openErr));
      co_return;
    }
    logLine(request.logPrefix + " Live feed client " + r.remoteAddr + " joined port " +
            port.loggedName + " (" + clientCountText(reader.clientCount()) + ")");
    co_await streamEvents(w, reader, client);
  }
  logLine(request.logPrefix + " Live feed client " + r.remoteAddr + " left port " +
          port.loggedName + " (" + clientCountText(reader.clientCount()) + ")");
}

}  // namespace

Handler liveFeedHandler(ScaleClass scales, const portCatalog& catalog) {
  return [scales = std::move(scales), &catalog](ResponseWriter& w, const Request& r) {
    return serveLiveFeed(w, r, scales, catalog);
  };
}

}  // namespace velmora
