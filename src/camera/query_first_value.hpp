// The first value of a decoded query or form field.
#pragma once

#include <string>

#include "core/http.hpp"

namespace velmora {

// The first value given for `key`, or "" when there is none.
inline std::string firstQueryValue(const QueryValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace velmora
