// What every read of a scale shares: the request's log line, the choice of
// the port (?port= or the first saved one of the class), opening it on the
// io_context, and the log lines and replies around the read.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/http.hpp"
#include "platform/serial_device.hpp"
#include "serial/port_catalog.hpp"

namespace velmora {

inline constexpr int serialBaudRate = 9600;
// How long a device read waits for the scale.
inline constexpr std::chrono::seconds readTimeout{8};
inline constexpr std::size_t readBufferSize = 1024;
// The pause between opening the port and reading, which lets a scale that
// answers to DTR/RTS start talking.
inline constexpr std::chrono::milliseconds settleTime{100};

// Which scales a route reads: "SERIAL" with the "rs232" ports, "USB" with
// the "usb" ports.
struct ScaleClass {
  std::string source;  // the replies' "source" and the log tag
  std::string kind;    // the port class in the catalogue
};

inline const ScaleClass serialScales{"SERIAL", "rs232"};
inline const ScaleClass usbScales{"USB", "usb"};

// A scale request as read from its target; logged when it is made.
struct ScaleRequest {
  ScaleClass scales;
  std::string logPrefix;  // "[SERIAL]"
  std::string requested;  // the ?port= value, "" when none
};

// Reads the port from the request and logs the request line.
ScaleRequest logScaleRequest(const Request& r, const ScaleClass& scales);

// The open port of a request. Destroying it closes the port.
struct ScalePort {
  std::string name;        // as the client or the catalogue named it
  std::string loggedName;  // the name as it may appear in a log line
  std::unique_ptr<platform::SerialLine> line;
};

// Chooses the port and opens it at serialBaudRate, with the log lines of
// each step. Replies 503 itself and returns nothing when there is no port
// to open or it does not open.
Task<std::optional<ScalePort>> openScalePort(ResponseWriter& w, const ScaleRequest& request,
                                             const portCatalog& catalog);

// What a read that got nothing within `timeout` fails with: "read timeout
// after 8s".
Error readTimeoutError(std::chrono::milliseconds timeout);

// One read bounded by `timeout`; nothing arriving in time is
// readTimeoutError(timeout).
Task<Result<std::size_t>> readWithTimeout(platform::SerialLine& line, char* buf,
                                          std::size_t size, std::chrono::milliseconds timeout);

// Logs a failed read of the port and replies 500 "Error reading from
// SERIAL port: ...".
void replyReadError(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    const Error& err);

// Logs the port's closing, replies with `json` and logs that it went out.
void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, const ScalePort& port,
                    std::string_view json);

// Closes the port, then sends the reply written so far at once. The port
// closes first, so that the client's next read finds it free.
Task<void> closePortAndReply(ResponseWriter& w, std::optional<ScalePort>& port);

}  // namespace velmora
