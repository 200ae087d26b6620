#include "core/url.hpp"

#include "base/hex.hpp"

namespace velmora {

bool unescapeUrl(std::string_view in, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexDigitValue(in[i + 1]), lo = hexDigitValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

QueryValues parseQuery(std::string_view rawQuery, bool* ok) {
  QueryValues values;
  bool allGood = true;
  while (!rawQuery.empty()) {
    std::size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      allGood = false;
      continue;
    }
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key, value;
    if (!unescapeUrl(pair.substr(0, eq), true, key) ||
        !unescapeUrl(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true, value)) {
      allGood = false;
      continue;
    }
    values[key].push_back(std::move(value));
  }
  if (ok) *ok = allGood;
  return values;
}

std::string firstQueryValue(const QueryValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() || it->second.empty() ? std::string() : it->second.front();
}

std::string percentEncode(std::string_view text, std::string_view keep, HexCase hexCase) {
  const char* digits = hexCase == HexCase::upper ? upperHexDigits : lowerHexDigits;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    bool kept = static_cast<unsigned char>(c) < 0x80 && keep.find(c) != std::string_view::npos;
    if (unreserved || kept) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0x0f];
    }
  }
  return out;
}

std::string escapeUrlPath(std::string_view path) { return percentEncode(path, "!$&'()*+,;=:@/"); }

}  // namespace velmora
