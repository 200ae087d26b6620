// A port that a scale request opens for itself, as every read does while
// no live feed reads the port: opening it with the log lines of each step,
// one bounded read, and closing it as the reply goes out.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "core/http.hpp"
#include "platform/serial_device.hpp"
#include "serial/scale_request.hpp"

namespace velmora {

// The open port of a request. Destroying it closes the port.
struct ScalePort {
  ChosenPort port;
  std::unique_ptr<platform::SerialLine> line;
};

// The log lines of opening the chosen port: how it was chosen, and the
// baud rate.
void logOpening(const ScaleRequest& request, const ChosenPort& port);

// Opens the chosen port at serialBaudRate on the io_context, with the log
// lines of each step; the 503 refusal, logged, when it does not open.
Task<Result<ScalePort>> openScalePort(const ScaleRequest& request, const ChosenPort& port);

// One read bounded by `timeout`; nothing arriving in time is
// readTimeoutError(timeout).
Task<Result<std::size_t>> readWithTimeout(platform::SerialLine& line, char* buf,
                                          std::size_t size, std::chrono::milliseconds timeout);

// Logs the port's closing, replies with `json` and logs that it went out.
void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    std::string_view json);

// Closes the port, then sends the reply written so far at once. The port
// closes first, so that the client's next read finds it free.
Task<void> closePortAndReply(ResponseWriter& w, ScalePort& port);

}  // namespace velmora
