// The replies of the weight endpoints.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "serial/weight/weight_choice.hpp"
#include "serial/weight/weight_reading.hpp"

namespace velmora {

// The 200 reply: {"source","port","weight","unit","stable","net",
// "overload","format","frame","timestamp"} in that order; weight, stable
// and net are null when the reading has none.
std::string weightReplyJson(std::string_view source, std::string_view port,
                            const WeightReading& reading, std::string_view timestamp);

// The refusal when the read time ended without an answer: 502
// "Unrecognised scale output: %q" with the first bytes received, or 504
// "No stable weight within 8s". None when no byte came at all, which is
// answered like the time-out of a plain read.
Error shortfallRefusal(const WeightChoice& choice);

}  // namespace velmora
