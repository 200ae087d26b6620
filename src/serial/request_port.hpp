// The port a device read names in its query (?port=COM3), read leniently:
// clients send it in many spellings.
#pragma once

#include <string>
#include <string_view>

#include "core/http.hpp"

namespace velmora {

// The raw request target (path and query) as it came on the request line,
// else rebuilt from the parsed path and query.
std::string requestTarget(const Request& request);

// The last non-empty value of a "port" key (any letter case) in the target,
// or "" when there is none. The target is percent-decoded as a whole before
// it is split at "?", "&" and ";", and each key and value once more.
std::string portFromTarget(std::string_view target);

// One key or value: trimmed, query-decoded ("+" is a blank) and trimmed
// again; a malformed escape leaves the trimmed text as it is.
std::string unescapeQueryPart(std::string_view part);

}  // namespace velmora
