// How a child's end reads as an error: none for exit status 0, otherwise
// "exit status N", or "signal: killed" and the like.
#pragma once

#include <signal.h>

#include "base/error.hpp"

namespace velmora::platform {

// `info` as waitid() filled it in for an ended child.
Error exitStatusError(const siginfo_t& info);

}  // namespace velmora::platform
