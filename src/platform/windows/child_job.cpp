#include "platform/windows/child_job.hpp"

#include <mutex>
#include <set>

#include "platform/process.hpp"

namespace velmora::platform {

namespace {

HANDLE createKillOnCloseJob() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

// The jobs of the ChildJobs alive now, for endChildProcesses.
struct LiveJobs {
  std::mutex mu;
  std::set<HANDLE> jobs;
};

LiveJobs& liveJobs() {
  static LiveJobs live;
  return live;
}

}  // namespace

std::unique_ptr<ChildJob> ChildJob::create() {
  Handle job(createKillOnCloseJob());
  if (!job.get()) return nullptr;
  return std::unique_ptr<ChildJob>(new ChildJob(std::move(job)));
}

ChildJob::ChildJob(Handle job) : job_(std::move(job)) {
  LiveJobs& live = liveJobs();
  std::lock_guard lock(live.mu);
  live.jobs.insert(job_.get());
}

ChildJob::~ChildJob() {
  LiveJobs& live = liveJobs();
  std::lock_guard lock(live.mu);
  live.jobs.erase(job_.get());
  // job_ closes after the lock: endChildProcesses no longer sees it.
}

bool ChildJob::assign(HANDLE process) const {
  return ::AssignProcessToJobObject(job_.get(), process) != 0;
}

void ChildJob::terminate() const { ::TerminateJobObject(job_.get(), 1); }

void endChildProcesses() {
  LiveJobs& live = liveJobs();
  std::lock_guard lock(live.mu);
  for (HANDLE job : live.jobs) ::TerminateJobObject(job, 1);
}

}  // namespace velmora::platform
