// The one shape of a scale request (/serial, /usb, their weights and their
// live feeds): the route's class of scales, what the target asks for and
// the log tag, with the steps each of them takes before it reads: the
// request's log line and the choice of the port.
//
// A request that can't go on is refused with an error that carries the
// status and text of its reply (Error::withStatus), logged where it is
// made and answered with writeTextError(w, err).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/http.hpp"
#include "serial/port_catalog.hpp"
#include "serial/scale_query.hpp"

namespace velmora {

inline constexpr int serialBaudRate = 9600;
// How long a read waits for the scale.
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

struct ScaleRequest {
  ScaleClass scales;
  std::string logPrefix;  // "[SERIAL]"
  ScaleQuery query;
};

// Reads the request's target and logs the request's line.
ScaleRequest readScaleRequest(const Request& r, const ScaleClass& scales);

// Logs the refusal of a request's options ("Unknown ask: ...") and returns
// it; none when they can be followed.
Error optionsRefusal(const ScaleRequest& request);

// The port a request reads.
struct ChosenPort {
  std::string name;        // as the client or the catalogue named it
  std::string loggedName;  // the name as it may appear in a log line
  bool requested = false;  // named by ?port=, else the first saved one of the class
};

// The ?port= port, else the first saved one of the class; when there is
// neither, the 503 refusal, logged.
Result<ChosenPort> choosePort(const ScaleRequest& request, const portCatalog& catalog);

// The 503 refusal of a port that did not open, logged.
Error openRefusal(const ScaleRequest& request, const ChosenPort& port, const Error& openErr);

// The 500 refusal of a failed read of the port, logged: "Error reading
// from SERIAL port: ...".
Error readRefusal(const ScaleRequest& request, const ChosenPort& port, const Error& readErr);

// What a read that got nothing within `timeout` fails with: "read timeout
// after 8s".
Error readTimeoutError(std::chrono::milliseconds timeout);

// Replies with `json` and logs that it went out.
void replyScaleJson(ResponseWriter& w, const ScaleRequest& request, std::string_view json);

}  // namespace velmora
