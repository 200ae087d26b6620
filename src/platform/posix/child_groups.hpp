// The process groups of the service's children whose leaders have not been
// reaped yet, for endChildProcesses(). A group is added once its leader has
// started and removed just before the leader is reaped, so the number it is
// killed by still belongs to it.
#pragma once

#include <sys/types.h>

namespace velmora::platform {

void addChildGroup(pid_t leader);
void removeChildGroup(pid_t leader);

}  // namespace velmora::platform
