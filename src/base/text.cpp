#include "base/text.hpp"

#include <cstdint>

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace velmora {
namespace {

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Printable in the sense of %q: graphic characters and the blank.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if ((r & 0xFFFE) == 0xFFFE) return false;      // non-characters
  if (isUnicodeSpace(r) && r != ' ') return false;
  return true;
}

void appendHexEscape(std::string& out, char kind, std::uint32_t v, int digits) {
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += lowerHexDigits[(v >> shift) & 0xF];
}

std::string formatFraction(std::uint64_t whole, std::uint64_t frac, int digits) {
  std::string s = std::to_string(whole);
  std::string f;
  for (int i = 0; i < digits; ++i) {
    f.insert(f.begin(), static_cast<char>('0' + frac % 10));
    frac /= 10;
  }
  while (!f.empty() && f.back() == '0') f.pop_back();
  if (!f.empty()) s += "." + f;
  return s;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = decodeRune(s, i);
    if (!d.valid) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
    } else if (d.rune == '"' || d.rune == '\\') {
      out += '\\';
      out += static_cast<char>(d.rune);
    } else if (isPrintable(d.rune)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (d.rune) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (d.rune < 0x80)
            appendHexEscape(out, 'x', d.rune, 2);
          else if (d.rune < 0x10000)
            appendHexEscape(out, 'u', d.rune, 4);
          else
            appendHexEscape(out, 'U', d.rune, 8);
      }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

std::string formatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string sign = n < 0 ? "-" : "";
  std::uint64_t u = n < 0 ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + formatFraction(u / 1000, u % 1000, 3) + "\u00b5s";
  if (u < 1000000000) return sign + formatFraction(u / 1000000, u % 1000000, 6) + "ms";
  std::uint64_t secs = u / 1000000000;
  std::string out = sign;
  if (secs >= 3600) out += std::to_string(secs / 3600) + "h";
  if (secs >= 60) out += std::to_string(secs / 60 % 60) + "m";
  out += formatFraction(secs % 60, u % 1000000000, 9) + "s";
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0, hit;
  while ((hit = text.find(from, pos)) != std::string_view::npos) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string trimSpace(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    DecodedRune d = decodeRune(s, begin);
    if (!d.valid || !isUnicodeSpace(d.rune)) break;
    begin += d.size;
  }
  while (end > begin) {
    DecodedRune d = decodeLastRune(s.substr(0, end), end);
    if (!d.valid || !isUnicodeSpace(d.rune) || end - d.size < begin) break;
    end -= d.size;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string asErrorText(std::string_view message) {
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!text.empty() && isUpper(text[0]) && !(text.size() > 1 && isUpper(text[1])))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace velmora
