#include "serial/windows_port_devices.hpp"

#include <boost/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/logger.hpp"
#include "platform/process.hpp"

namespace velmora {
namespace {

// JSON strings keep invalid UTF-8 bytes as they came; each such byte becomes
// U+FFFD, as a standard decoder does.
std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    DecodedRune r = decodeRune(s, pos);
    if (r.valid) {
      out.append(s.substr(pos, r.size));
    } else {
      appendUtf8(out, U'\uFFFD');
    }
    pos += r.size;
  }
  return out;
}

void storePortOf(const std::string& deviceName, DescriptionTable& table) {
  std::size_t open = deviceName.rfind('(');
  std::size_t close = deviceName.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return;
  std::string port = trimSpace(std::string_view(deviceName).substr(open + 1, close - open - 1));
  table[port] = deviceName;
  table[toUpperAscii(port)] = deviceName;
}

}  // namespace

Result<std::vector<std::string>> parsePnPNames(std::string_view output) {
  std::string text = trimSpace(output);
  if (text.empty() || text == "null") return {};
  const Error unreadable("expected a JSON string or array of device names");

  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec, {}, options);
  if (ec) return {{}, unreadable};

  std::vector<std::string> names;
  if (const auto* one = value.if_string()) {
    names.push_back(validUtf8(*one));
    return {names, {}};
  }
  const auto* array = value.if_array();
  if (!array) return {{}, unreadable};
  for (const auto& element : *array) {
    if (element.is_null()) {
      names.emplace_back();
    } else if (const auto* name = element.if_string()) {
      names.push_back(validUtf8(*name));
    } else {
      return {{}, unreadable};
    }
  }
  return {names, {}};
}

Task<Result<DescriptionTable>> windowsPortDevices() {
  const std::vector<std::string> args{"-NoProfile", "-NonInteractive", "-Command", pnpQuery};
  auto run = co_await platform::runCollected("powershell", args, powershellTimeout);
  Error failure = run.err;
  if (run.timedOut) {
    failure = Error("powershell did not finish within " + formatDuration(powershellTimeout));
  }
  if (failure) {
    logLine("[PORTS] PowerShell query failed: " + failure.message());
    co_return Result<DescriptionTable>{{}, failure};
  }
  auto names = parsePnPNames(run.output);
  if (names.err) {
    logLine("[PORTS] PowerShell query returned unreadable output: " + names.err.message());
    co_return Result<DescriptionTable>{{}, names.err};
  }
  DescriptionTable table;
  for (const auto& name : names.value) storePortOf(name, table);
  co_return Result<DescriptionTable>{table, {}};
}

}  // namespace velmora
