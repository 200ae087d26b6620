#include "platform/posix/child_groups.hpp"

#include <signal.h>

#include <mutex>
#include <set>

#include "platform/process.hpp"

namespace velmora::platform {
namespace {

struct ChildGroups {
  std::mutex mu;
  std::set<pid_t> leaders;
};

ChildGroups& childGroups() {
  static ChildGroups groups;
  return groups;
}

}  // namespace

void addChildGroup(pid_t leader) {
  ChildGroups& groups = childGroups();
  std::lock_guard lock(groups.mu);
  groups.leaders.insert(leader);
}

void removeChildGroup(pid_t leader) {
  ChildGroups& groups = childGroups();
  std::lock_guard lock(groups.mu);
  groups.leaders.erase(leader);
}

void endChildProcesses() {
  ChildGroups& groups = childGroups();
  std::lock_guard lock(groups.mu);
  for (pid_t leader : groups.leaders) ::kill(-leader, SIGKILL);
}

}  // namespace velmora::platform
