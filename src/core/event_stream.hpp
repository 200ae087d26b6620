// Server-Sent Events: a reply that a browser's EventSource reads as a
// stream of events. Each event is a block of "field: value" lines ended by
// a blank line; a line that starts with ":" is a comment, which readers
// skip and which keeps a quiet connection from looking dead.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"

namespace velmora {

// Begins the reply as an event stream: status 200, Content-Type
// text/event-stream, Cache-Control no-store, and a small send buffer, as
// events are small and a client that stops reading should stall the
// stream soon (see ResponseWriter::limitSendBuffer). Nothing is sent yet.
void beginEventStream(ResponseWriter& w);

// "retry: N": how long a reader waits before it connects again after the
// stream broke off.
std::string eventStreamRetry(std::chrono::milliseconds wait);

// One event: "event: TYPE", "id: N" when given, and `data` as "data:"
// lines, one per line of it (CR, LF or CR LF end a line). The type and
// the id are ours, never text from outside, so they are written as given
// but for line breaks, which would end the field.
std::string eventStreamEvent(std::string_view type, std::string_view data,
                             std::optional<std::uint64_t> id = std::nullopt);

// ": TEXT", a comment line that readers skip.
std::string eventStreamComment(std::string_view text);

}  // namespace velmora
