#include "serial/scale_port.hpp"

#include <utility>

#include "base/text.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "core/service_info.hpp"
#include "serial/request_port.hpp"

namespace velmora {
namespace {

// The port named in the request, else the first saved one of the class.
// Replies 503 and returns "" when there is neither.
std::string choosePort(ResponseWriter& w, const ScaleRequest& request,
                       const portCatalog& catalog) {
  const std::string& kind = request.scales.kind;
  if (!request.requested.empty()) {
    logLine(request.logPrefix + " Opening requested port " + escapeLogValue(request.requested) +
            " without scanning");
    return request.requested;
  }
  auto first = catalog.firstPort(kind);
  if (first.err) {
    logLine(request.logPrefix + " No saved port: " + first.err.message());
    writeTextError(w, 503,
                   first.err.message() + ". Request a port list to rescan, or pass ?port=.");
    return "";
  }
  logLine(request.logPrefix + " Opening first saved " + kind + " port " + first.value +
          " without scanning");
  return first.value;
}

}  // namespace

ScaleRequest logScaleRequest(const Request& r, const ScaleClass& scales) {
  std::string target = requestTarget(r);
  ScaleRequest request{scales, "[" + scales.source + "]", portFromTarget(target)};
  logLine(request.logPrefix + " version " + serviceVersion + " request " +
          escapeLogValue(target) + " resolved port " + quote(request.requested) + " from " +
          r.remoteAddr);
  return request;
}

Task<std::optional<ScalePort>> openScalePort(ResponseWriter& w, const ScaleRequest& request,
                                             const portCatalog& catalog) {
  ScalePort port;
  port.name = choosePort(w, request, catalog);
  if (port.name.empty()) co_return std::nullopt;
  port.loggedName = escapeLogValue(port.name);

  const std::string& prefix = request.logPrefix;
  logLine(prefix + " Opening port: " + port.loggedName + " at " + std::to_string(serialBaudRate) +
          " baud");
  auto opened = co_await platform::openSerialLine(port.name, serialBaudRate);
  if (opened.err) {
    logLine(prefix + " Error opening port " + port.loggedName + ": " + opened.err.message());
    writeTextError(w, 503, "Error opening " + request.scales.source + " port " + port.name +
                               ": " + opened.err.message());
    co_return std::nullopt;
  }
  port.line = std::move(opened.value);
  logLine(prefix + " Successfully opened port: " + port.loggedName);
  co_return std::move(port);
}

Error readTimeoutError(std::chrono::milliseconds timeout) {
  return Error("read timeout after " + formatDuration(timeout));
}

Task<Result<std::size_t>> readWithTimeout(platform::SerialLine& line, char* buf,
                                          std::size_t size, std::chrono::milliseconds timeout) {
  platform::SerialRead read = co_await line.read(buf, size, timeout);
  if (read.timedOut) co_return Result<std::size_t>{0, readTimeoutError(timeout)};
  if (read.err) co_return Result<std::size_t>{0, read.err};
  co_return Result<std::size_t>{read.count, {}};
}

void replyReadError(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    const Error& err) {
  logLine(request.logPrefix + " Error reading from port " + port.loggedName + ": " +
          err.message());
  writeTextError(w, 500,
                 "Error reading from " + request.scales.source + " port: " + err.message());
}

void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    std::string_view json) {
  logLine(request.logPrefix + " Closing port: " + port.loggedName);
  writeJsonReply(w, json);
  logLine(request.logPrefix + " Response sent successfully");
}

Task<void> closePortAndReply(ResponseWriter& w, std::optional<ScalePort>& port) {
  port.reset();
  co_await w.complete();
}

}  // namespace velmora
