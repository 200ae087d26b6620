// Whole-file writes of ordinary (not secret) files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora::platform {

// Creates `path` with permission bits `mode` (before the umask; ignored on
// Windows), or truncates a file already there, and writes all of `data`.
// Missing folders are not created. Errors read "open PATH: reason" or
// "write PATH: reason".
Error writeFileWithMode(const std::string& path, std::string_view data, unsigned mode);

}  // namespace velmora::platform
