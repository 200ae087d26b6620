#include "serial/scale_request.hpp"

#include "base/text.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "core/service_info.hpp"

namespace velmora {

ScaleRequest readScaleRequest(const Request& r, const ScaleClass& scales) {
  ScaleRequest request{scales, "[" + scales.source + "]", readScaleQuery(r)};
  logLine(request.logPrefix + " version " + serviceVersion + " request " +
          escapeLogValue(request.query.target) + " resolved port " + quote(request.query.port) +
          " from " + r.remoteAddr);
  return request;
}

Error optionsRefusal(const ScaleRequest& request) {
  const Error& err = request.query.optionsErr;
  if (err) logLine(request.logPrefix + " " + err.message());
  return err;
}

Result<ChosenPort> choosePort(const ScaleRequest& request, const portCatalog& catalog) {
  const std::string& requested = request.query.port;
  if (!requested.empty()) return {{requested, escapeLogValue(requested), true}, {}};
  auto first = catalog.firstPort(request.scales.kind);
  if (first.err) {
    logLine(request.logPrefix + " No saved port: " + first.err.message());
    return {{}, Error::withStatus(503, first.err.message() +
                                           ". Request a port list to rescan, or pass ?port=.")};
  }
  return {{first.value, escapeLogValue(first.value), false}, {}};
}

Error openRefusal(const ScaleRequest& request, const ChosenPort& port, const Error& openErr) {
  logLine(request.logPrefix + " Error opening port " + port.loggedName + ": " + openErr.message());
  return Error::withStatus(503, "Error opening " + request.scales.source + " port " + port.name +
                                    ": " + openErr.message());
}

Error readRefusal(const ScaleRequest& request, const ChosenPort& port, const Error& readErr) {
  logLine(request.logPrefix + " Error reading from port " + port.loggedName + ": " +
          readErr.message());
  return Error::withStatus(
      500, "Error reading from " + request.scales.source + " port: " + readErr.message());
}

Error readTimeoutError(std::chrono::milliseconds timeout) {
  return Error("read timeout after " + formatDuration(timeout));
}

void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, std::string_view json) {
  writeJsonReply(w, json);
  logLine(request.logPrefix + " Response sent successfully");
}

}  // namespace velmora
