// Files that hold secrets: the camera key and the camera settings beside it.
// Reads take the whole file; writes create the file for its owner only.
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

// Creates `path`, or truncates a file already there, and writes `data`. A
// new file is readable and writable by its owner only (mode 0600; on
// Windows a protected access list that grants the current user alone).
// Missing folders on the way are not created.
Error writeOwnerOnlyFile(const std::string& path, std::string_view data);

}  // namespace velmora::platform
