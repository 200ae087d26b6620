#include "core/time_health.hpp"

#include <chrono>

#include "base/json_writer.hpp"
#include "core/clock.hpp"
#include "core/logger.hpp"

namespace velmora {

void timeHandler(ResponseWriter& w, const Request& r) {
  logLine("[TIME] Request from " + r.remoteAddr);
  SystemTime now = std::chrono::system_clock::now();
  JsonWriter json;
  json.beginObject()
      .key("timestamp")
      .value(formatRfc3339(now))
      .key("unix")
      .value(unixSeconds(now))
      .key("timezone")
      .value("Local")
      .endObject();
  writeJsonReply(w, json.str());
  logLine("[TIME] Response sent successfully");
}

void healthHandler(ResponseWriter& w, const Request& r) {
  logLine("[HEALTH] Health check from " + r.remoteAddr);
  w.writeHeader(200);
  w.write("OK");
}

}  // namespace velmora
