// URL-safe Base64 without padding (RFC 4648, section 5), the payload form
// of camera codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace velmora {

// Alphabet A-Z a-z 0-9 - _, no "=".
std::string encodeBase64Url(ByteView bytes);

// Strict decoding: carriage returns and line feeds are skipped; "=" and any
// other character outside the alphabet, or a lone character in the last
// group, make the text invalid (empty result). Unused low bits of a last
// group of two or three characters are ignored.
std::optional<Bytes> decodeBase64Url(std::string_view text);

}  // namespace velmora
