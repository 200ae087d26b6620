// Whole files: read at once, or written at once. Paths are UTF-8 text.
// Errors read "open PATH: reason", "read PATH: reason", "write PATH:
// reason" (and "sync"/"close" for the owner-only write), with the
// system's text as the reason.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora::platform {

struct FileContents {
  std::string data;
  Error err;              // "open PATH: reason" or "read PATH: reason"
  bool notFound = false;  // the file (or a folder on its path) does not exist
};

// Reads the whole file. A folder in its place is a read error, not "not found".
FileContents readWholeFile(const std::string& path);

// Files that hold secrets (the camera key): creates `path`, or truncates a
// file already there, and writes `data`. A new file is readable and
// writable by its owner only (mode 0600; on Windows a protected access
// list that grants the current user alone). Missing folders on the way are
// not created. The data is on disk when this returns.
Error writeOwnerOnlyFile(const std::string& path, std::string_view data);

// Ordinary files: creates `path` with permission bits `mode` (before the
// umask; ignored on Windows), or truncates a file already there, and
// writes all of `data`. Missing folders are not created.
Error writeFileWithMode(const std::string& path, std::string_view data, unsigned mode);

}  // namespace velmora::platform
