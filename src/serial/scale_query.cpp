#include "serial/scale_query.hpp"

#include <vector>

#include "base/text.hpp"
#include "core/url.hpp"

namespace velmora {
namespace {

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '?' || text[i] == '&' || text[i] == ';') {
      if (i > start) fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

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

std::string requestTarget(const Request& request) {
  if (!request.target.empty()) return request.target;
  if (request.path.empty() && request.rawQuery.empty()) return "";
  std::string target = escapeUrlPath(request.path.empty() ? "/" : request.path);
  if (!request.rawQuery.empty()) target += "?" + request.rawQuery;
  return target;
}

std::string unescapeQueryPart(std::string_view part) {
  std::string trimmed = trimSpace(part);
  std::string decoded;
  if (!unescapeUrl(trimmed, true, decoded)) return trimmed;
  return trimSpace(decoded);
}

std::string portFromTarget(std::string_view target) {
  std::string text = trimSpace(target);
  if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
  std::string decoded;
  if (unescapeUrl(text, false, decoded)) text = std::move(decoded);

  std::string port;
  for (std::string_view field : splitFields(text)) {
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = unescapeQueryPart(field.substr(0, eq));
    std::string value = unescapeQueryPart(field.substr(eq + 1));
    if (toLowerAscii(key) == "port" && !value.empty()) port = value;
  }
  return port;
}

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
      options.command = &command;
      return {options, {}};
    }
  }
  return {{}, Error::withStatus(400, "Unknown ask: " + quote(askName))};
}

ScaleQuery readScaleQuery(const Request& request) {
  ScaleQuery query;
  query.target = requestTarget(request);
  query.port = portFromTarget(query.target);
  auto options = weightOptions(request.rawQuery);
  query.options = options.value;
  query.optionsErr = options.err;
  return query;
}

}  // namespace velmora
