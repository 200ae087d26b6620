// The events of a live scale feed as they go on the wire: "weight" with
// exactly the JSON of a weight reply, and "state" when the line's state
// changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/feed/line_watch.hpp"
#include "serial/weight/weight_reading.hpp"

namespace velmora {

// How long a reader waits before it connects again after a feed broke off.
inline constexpr std::chrono::milliseconds feedRetry{1000};

std::string weightEvent(std::string_view source, std::string_view port,
                        const WeightReading& reading, std::string_view timestamp,
                        std::uint64_t id);

// {"source","port","state","timestamp"}, with "output" (the first bytes,
// quoted as in the 502 reply) when unrecognised and "error" when lost.
std::string stateEvent(std::string_view source, std::string_view port, const LineWatch& watch,
                       std::string_view timestamp);

}  // namespace velmora
