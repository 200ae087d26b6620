#include "serial/scale_port.hpp"

#include <utility>

#include "core/logger.hpp"

namespace velmora {

void logOpening(const ScaleRequest& request, const ChosenPort& port) {
  const std::string& prefix = request.logPrefix;
  if (port.requested) {
    logLine(prefix + " Opening requested port " + port.loggedName + " without scanning");
  } else {
    logLine(prefix + " Opening first saved " + request.scales.kind + " port " + port.loggedName +
            " without scanning");
  }
  logLine(prefix + " Opening port: " + port.loggedName + " at " + std::to_string(serialBaudRate) +
          " baud");
}

Task<Result<ScalePort>> openScalePort(const ScaleRequest& request, const ChosenPort& port) {
  logOpening(request, port);
  auto opened = co_await platform::openSerialLine(port.name, serialBaudRate);
  if (opened.err) co_return Result<ScalePort>{{}, openRefusal(request, port, opened.err)};
  logLine(request.logPrefix + " Successfully opened port: " + port.loggedName);
  co_return Result<ScalePort>{{port, std::move(opened.value)}, {}};
}

Task<Result<std::size_t>> readWithTimeout(platform::SerialLine& line, char* buf,
                                          std::size_t size, std::chrono::milliseconds timeout) {
  platform::SerialRead read = co_await line.read(buf, size, timeout);
  if (read.timedOut) co_return Result<std::size_t>{0, readTimeoutError(timeout)};
  if (read.err) co_return Result<std::size_t>{0, read.err};
  co_return Result<std::size_t>{read.count, {}};
}

void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    std::string_view json) {
  logLine(request.logPrefix + " Closing port: " + port.port.loggedName);
  replyScaleJson(w, request, json);
}

Task<void> closePortAndReply(ResponseWriter& w, ScalePort& port) {
  port.line.reset();
  co_await w.complete();
}

}  // namespace velmora
