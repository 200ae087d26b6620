// Content-Type values: "type/subtype; name=value; ..." (RFC 7231, 3.1.1.1).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

struct MediaType {
  std::string type;                           // lower case, "text/html"
  std::map<std::string, std::string> params;  // names in lower case
};

// Parses a media type with its parameters. Fails on a missing or malformed
// type, a malformed parameter, or a parameter given twice; trailing ";"
// are allowed.
Result<MediaType> parseMediaType(std::string_view text);

}  // namespace velmora
