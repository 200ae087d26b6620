// What a scale request asks for in its target: the port (?port=COM3) and,
// for the weight reads and live feeds, a stable weight (?stable=) and how a
// balance is asked (?ask=). readScaleQuery() is the one reader every scale
// endpoint uses.
//
// The port has a lenient rule of its own, which clients rely on in many
// spellings: the target is percent-decoded as a whole before it is split at
// "?", "&" and ";", and each key and value once more and trimmed. The
// options are a plain query (split at "&", each key and value decoded once,
// nothing trimmed), so that "?ask=+sics" is refused rather than taken for
// "sics", and only a name exactly from the table is ever sent to a scale.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/http.hpp"

namespace velmora {

// The raw request target (path and query) as it came on the request line,
// else rebuilt from the parsed path and query.
std::string requestTarget(const Request& request);

// The last non-empty value of a "port" key (any letter case) in the target,
// or "" when there is none.
std::string portFromTarget(std::string_view target);

// One key or value of the port's rule: trimmed, query-decoded ("+" is a
// blank) and trimmed again; a malformed escape leaves the trimmed text as
// it is.
std::string unescapeQueryPart(std::string_view part);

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
  // The command they come from; none when the scale is not asked.
  const AskCommand* command = nullptr;
};

// Reads ?stable= ("1", "true", "yes" or "on" in any letter case ask for a
// stable weight) and ?ask= (a name from askCommands(), any letter case),
// keys in any letter case, the last non-empty value of each. An unknown ask
// name is the error "Unknown ask: %q", with status 400.
Result<WeightOptions> weightOptions(std::string_view rawQuery);

struct ScaleQuery {
  std::string target;  // as it came, for the log
  std::string port;    // "" when the request names none
  WeightOptions options;
  // Why the options can't be followed (400), for the endpoints that use
  // them; a plain read of bytes ignores them.
  Error optionsErr;
};

ScaleQuery readScaleQuery(const Request& request);

}  // namespace velmora
