#include "serial/weight/weight_options.hpp"

#include <string>

#include "core/url.hpp"
#include "base/text.hpp"

namespace velmora {
namespace {

constexpr AskCommand commands[] = {
    {"sics", "SI\r\n", "S\r\n"},
};

// The last non-empty value of `key` (any letter case), "" when none.
std::string lastValue(const QueryValues& query, std::string_view key) {
  std::string found;
  for (const auto& [name, values] : query) {
    if (toLowerAscii(name) != key) continue;
    for (const auto& value : values)
      if (!value.empty()) found = value;
  }
  return found;
}

bool isYes(std::string_view value) {
  std::string v = toLowerAscii(value);
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

}  // namespace

std::span<const AskCommand> askCommands() { return commands; }

Result<WeightOptions> weightOptions(std::string_view rawQuery) {
  QueryValues query = parseQuery(rawQuery);
  WeightOptions options;
  options.stable = isYes(lastValue(query, "stable"));

  std::string askName = lastValue(query, "ask");
  if (askName.empty()) return {options, {}};
  for (const auto& command : commands) {
    if (toLowerAscii(askName) == command.name) {
      options.ask = options.stable ? command.weighStable : command.weigh;
      return {options, {}};
    }
  }
  return {{}, Error("Unknown ask: " + quote(askName))};
}

}  // namespace velmora
