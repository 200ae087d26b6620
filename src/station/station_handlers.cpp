#include "station/station_handlers.hpp"

#include "core/logger.hpp"
#include "core/metrics_text.hpp"
#include "core/resources.hpp"
#include "station/metrics_reply.hpp"
#include "station/status_reply.hpp"

namespace velmora {
namespace {

// The page runs its own inline script and style and talks to this service
// alone: no request leaves for another place, and no other page may frame it.
constexpr const char* pagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src 'self' blob: data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";

Task<void> answerStatus(ResponseWriter& w, const StationSetup& setup) {
  StationFacts facts = co_await gatherStationFacts(setup);
  w.header().set("Cache-Control", "no-store");
  writeJsonReply(w, statusJson(facts));
}

Task<void> answerMetrics(ResponseWriter& w, const StationSetup& setup) {
  StationFacts facts = co_await gatherStationFacts(setup);
  w.header().set("Content-Type", metricsContentType);
  w.header().set("Cache-Control", "no-store");
  w.writeHeader(200);
  w.write(metricsText(facts));
}

}  // namespace

Handler statusHandler(const StationSetup& setup) {
  return [&setup](ResponseWriter& w, const Request&) { return answerStatus(w, setup); };
}

Handler metricsHandler(const StationSetup& setup) {
  return [&setup](ResponseWriter& w, const Request&) { return answerMetrics(w, setup); };
}

void stationPageHandler(ResponseWriter& w, const Request& r) {
  if (r.method != "GET" && r.method != "HEAD") {
    w.header().set("Allow", "GET, HEAD");
    writeTextError(w, 405, "Use GET");
    return;
  }
  logLine("[STATION] Page requested from " + r.remoteAddr);
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Cache-Control", "no-store");
  w.header().set("Content-Security-Policy", pagePolicy);
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(200);
  w.write(resource("station.html"));
}

}  // namespace velmora
