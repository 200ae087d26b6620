// The process's environment variables.
#pragma once

#include <string>

namespace velmora::platform {

// The value of the variable `name` as UTF-8 text; empty when it is not set.
// (On Windows the value is read in UTF-16, so a folder such as
// C:\Users\José survives whatever the ANSI code page is.)
std::string environmentVariable(const char* name);

}  // namespace velmora::platform
