// What a weight request asks for: ?stable= and ?ask=.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

// How often an asked balance is asked again while no frame has come.
inline constexpr std::chrono::milliseconds askInterval{500};

// A way to ask a balance that only answers on request. These bytes are the
// only ones ever written to a scale.
struct AskCommand {
  std::string_view name;         // the ?ask= value
  std::string_view weigh;        // asks for the weight now
  std::string_view weighStable;  // asks for a stable weight (?stable=1)
};

std::span<const AskCommand> askCommands();

struct WeightOptions {
  bool stable = false;
  // The bytes to send to the scale, "" when it is not asked.
  std::string_view ask;
};

// Reads ?stable= ("1", "true", "yes" or "on" in any letter case ask for a
// stable weight) and ?ask= (a name from askCommands(), any letter case),
// keys in any letter case, the last non-empty value of each. An unknown ask
// name is the error "Unknown ask: %q", answered with status 400.
Result<WeightOptions> weightOptions(std::string_view rawQuery);

}  // namespace velmora
