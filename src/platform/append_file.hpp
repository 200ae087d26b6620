// Files opened for appending (the log file).
#pragma once

#include <cstdio>
#include <string>

namespace velmora::platform {

// Opens `name` for writing in append mode, creating it (0666 before the
// umask) when missing, binary, not inherited by children. Returns null and
// the text "open NAME: reason" on failure.
std::FILE* openAppendFile(const std::string& name, std::string* error);

}  // namespace velmora::platform
