#include "core/log_value.hpp"

#include "base/utf8.hpp"

namespace velmora {
namespace {

bool isControl(char32_t rune) { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }

void appendEscape(std::string& out, const char* prefix, unsigned value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  out += hex[(value >> 4) & 0xF];
  out += hex[value & 0xF];
}

}  // namespace

std::string escapeLogValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    DecodedRune d = decodeRune(value, i);
    if (!d.valid) {
      appendEscape(out, "\\x", static_cast<unsigned char>(value[i]));
    } else if (!isControl(d.rune)) {
      out.append(value.substr(i, d.size));
    } else if (d.rune == '\n') {
      out += "\\n";
    } else if (d.rune == '\r') {
      out += "\\r";
    } else if (d.rune == '\t') {
      out += "\\t";
    } else {
      appendEscape(out, d.rune < 0x80 ? "\\x" : "\\u00", static_cast<unsigned>(d.rune));
    }
    i += d.size;
  }
  return out;
}

std::string escapeLogLines(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += escapeLogValue(line);
    if (end == std::string_view::npos) return out;
    out += "\n    ";
    start = end + 1;
  }
}

bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    DecodedRune d = decodeRune(text, i);
    char32_t rune = d.valid ? d.rune : static_cast<unsigned char>(text[i]);
    if (rune != '\t' && isControl(rune)) return true;
    i += d.size;
  }
  return false;
}

}  // namespace velmora
