// Hexadecimal digits and the hexadecimal text of byte strings, as the
// camera key file holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace velmora {

inline constexpr char lowerHexDigits[] = "0123456789abcdef";
inline constexpr char upperHexDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit of either case, or -1.
int hexDigitValue(char c);

// Two lowercase digits per byte, high half first.
std::string encodeHex(ByteView bytes);

// Digits of either case, two per byte; nothing else (no blanks, no prefix,
// an odd count refused). Empty when the text is not such hex.
std::optional<Bytes> decodeHex(std::string_view text);

}  // namespace velmora
