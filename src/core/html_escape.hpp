// Escaping of inserted values by where they land in an HTML page.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// For HTML text and quoted attribute values: & < > " ' become character
// references, NUL becomes U+FFFD.
std::string escapeHtml(std::string_view text);

// For a value in a URL's query: every byte but ASCII letters, digits and
// - . _ ~ becomes %xx with lowercase hex ("enc:" -> "enc%3a").
std::string escapeQueryValue(std::string_view text);

}  // namespace velmora
