#include "base/utf8.hpp"

namespace velmora {

DecodedRune decodeRune(std::string_view s, std::size_t pos) {
  const DecodedRune bad{0xFFFD, 1, false};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) return {c, 1, true};
  std::size_t need;
  char32_t r;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, r = c & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (pos + need >= s.size()) return bad;
  for (std::size_t k = 1; k <= need; ++k) {
    unsigned char cc = byte(pos + k);
    if ((cc & 0xC0) != 0x80) return bad;
    r = (r << 6) | (cc & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return bad;
  return {r, need + 1, true};
}

DecodedRune decodeLastRune(std::string_view s, std::size_t end) {
  // A rune is at most four bytes; try the longest start that decodes to
  // exactly `end`.
  for (std::size_t len = 4; len >= 2; --len) {
    if (end < len) continue;
    DecodedRune d = decodeRune(s.substr(0, end), end - len);
    if (d.valid && d.size == len) return d;
  }
  return decodeRune(s.substr(0, end), end - 1);
}

void appendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace velmora
