// The system's own text for one of its error codes, in the form of the
// service's error texts (asErrorText): "no such file or directory",
// "access is denied".
#pragma once

#include <string>

namespace velmora::platform {

// `code` is an errno value on POSIX systems and a GetLastError() value on
// Windows.
std::string systemErrorText(unsigned long code);

}  // namespace velmora::platform
