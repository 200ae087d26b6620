// URL text: percent-decoding and -encoding, and the decoding of
// application/x-www-form-urlencoded queries and form bodies.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Query parameters: every value of a key, in order of appearance.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Decodes an application/x-www-form-urlencoded query. Pairs that contain ";"
// or a malformed escape are skipped; `ok` reports whether any was.
QueryValues parseQuery(std::string_view rawQuery, bool* ok = nullptr);

// The first value given for `key`, or "" when there is none.
std::string firstQueryValue(const QueryValues& values, const std::string& key);

// Decodes %XX escapes; with plusIsSpace, "+" becomes a blank. Returns false
// on a malformed escape.
bool unescapeUrl(std::string_view in, bool plusIsSpace, std::string& out);

enum class HexCase { upper, lower };

// Keeps ASCII letters and digits, "-", ".", "_", "~" and the characters of
// `keep`; every other byte becomes "%" and two hex digits in `hexCase`.
std::string percentEncode(std::string_view text, std::string_view keep = {},
                          HexCase hexCase = HexCase::upper);

}  // namespace velmora
