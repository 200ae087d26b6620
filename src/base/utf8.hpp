// Strict UTF-8 decoding: overlong forms, surrogates and values above
// U+10FFFF are invalid, and an invalid sequence counts as one bad byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

struct DecodedRune {
  char32_t rune;     // U+FFFD for a bad byte
  std::size_t size;  // bytes used (1 for a bad byte)
  bool valid;
};

DecodedRune decodeRune(std::string_view s, std::size_t pos);
// The rune that ends right before `end` (or a bad byte).
DecodedRune decodeLastRune(std::string_view s, std::size_t end);
void appendUtf8(std::string& out, char32_t rune);

}  // namespace velmora
