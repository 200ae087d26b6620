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

// A decoded URL path written back as a URL serializer writes it, for a
// Location header or a rebuilt request target: besides the unreserved
// characters it keeps the sub-delimiters ! $ & ' ( ) * + , ; = and : @ /;
// every other byte (controls, the blank, " % < > \ ^ ` { | } and every byte
// of a non-ASCII character) becomes %XX. The result can't end a header
// line, and a backslash can't turn "/\host" into a link to another host.
std::string escapeUrlPath(std::string_view path);

}  // namespace velmora
