#include "core/header_field.hpp"

#include "core/log_value.hpp"
#include "core/logger.hpp"

namespace velmora {
namespace {

bool hasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool isWritableHeaderField(std::string_view name, std::string_view value) {
  return !hasLineBreakOrNul(name) && !hasLineBreakOrNul(value);
}

void appendHeaderFields(std::string& out, const Headers& headers) {
  for (const auto& [name, value] : headers.fields()) {
    if (!isWritableHeaderField(name, value)) {
      logLine("Dropped reply header " + escapeLogValue(name) +
              ": CR, LF or NUL in its name or value");
      continue;
    }
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
}

}  // namespace velmora
