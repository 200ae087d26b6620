// A decoded URL path written back as a URL writes it, for a Location header.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Keeps ASCII letters, digits, the unreserved - . _ ~, the sub-delimiters
// ! $ & ' ( ) * + , ; = and : @ /; every other byte (controls, the blank,
// " % < > \ ^ ` { | } and every byte of a non-ASCII character) becomes %XX.
// The result can't end a header line, and a backslash can't turn
// "/\host" into a link to another host.
std::string escapeUrlPath(std::string_view path);

}  // namespace velmora
