// Reply header fields as they go on the wire. A CR or LF in a name or value
// would end the header line early and let the rest pass as further headers,
// or as a reply of its own; a NUL cuts the line short for many clients. Such
// a field is never written, whatever handler set it.
#pragma once

#include <string>
#include <string_view>

#include "core/http.hpp"

namespace velmora {

// Whether the field can be written: neither name nor value holds CR, LF or
// NUL.
bool isWritableHeaderField(std::string_view name, std::string_view value);

// Appends "Name: value\r\n" for each writable field, in order; a field that
// can't be written is left out and logged.
void appendHeaderFields(std::string& out, const Headers& headers);

}  // namespace velmora
