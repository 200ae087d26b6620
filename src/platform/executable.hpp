// Where programs are: the running executable's own path and the search-path
// lookup of a program name.
#pragma once

#include <string>

#include "base/error.hpp"

namespace velmora::platform {

// The platform's file name of an executable: "ffmpeg" -> "ffmpeg.exe" on
// Windows, unchanged elsewhere.
std::string executableName(const std::string& baseName);

// The full path of the running executable.
Result<std::string> executablePath();

// Looks a program up along PATH. A name that contains a directory separator
// is only checked, not searched for. A hit must be an executable regular
// file (on Windows, the PATHEXT extensions are tried). Relative PATH entries
// ("." or empty) are skipped, so the working directory is never searched.
// Not found: exec: "name": executable file not found in $PATH
Result<std::string> lookPath(const std::string& name);

// The path startProcess runs: a name without a directory looked up with
// lookPath, any other path as it is (a missing file shows at start).
Result<std::string> resolveProgram(const std::string& program);

// True when the name has a directory part ("bin/ffmpeg", "./ffmpeg").
bool hasDirectory(const std::string& name);

}  // namespace velmora::platform
