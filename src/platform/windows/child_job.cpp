#include "platform/windows/child_job.hpp"

namespace velmora::platform {

HANDLE childJob() {
  static HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (h) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return h;
  }();
  return job;
}

void endChildProcesses() {
  if (HANDLE job = childJob()) ::TerminateJobObject(job, 1);
}

}  // namespace velmora::platform
