// Compact JSON output with the service's escaping rules: <, >, & and
// U+2028/U+2029 as \u escapes, invalid UTF-8 bytes as \ufffd, control
// characters as \n \r \t \b \f or \u00XX.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The JSON string literal (with quotes) for `s`.
std::string jsonString(std::string_view s);

// Builds one compact JSON value. Callers write keys in the order they want
// them; the writer adds commas and colons.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(std::int64_t n);
  JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
  JsonWriter& value(bool b);
  // A number given as its text (e.g. a scale's "12.340", which keeps its
  // trailing zeros); text that is not a JSON number is written as null.
  JsonWriter& numberText(std::string_view text);
  JsonWriter& null();
  const std::string& str() const { return out_; }

 private:
  void separate();
  std::string out_;
  bool needComma_ = false;
};

}  // namespace velmora
