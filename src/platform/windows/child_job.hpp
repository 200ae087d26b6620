// Job objects that hold the service's child processes (ffmpeg, powershell)
// and whatever those start. A job is created with kill-on-close: closing
// its last handle kills every process in it, which also happens when the
// service ends, however it ends.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/handle.hpp"

namespace velmora::platform {

// A job of one child of its own, so that killing it also kills what the
// child started (the real program behind a wrapper) and nothing else.
class ChildJob {
 public:
  // Null when the system refused a job.
  static std::unique_ptr<ChildJob> create();
  // Kills what is still in the job.
  ~ChildJob();
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  // Puts a (suspended) process into the job; false when that failed.
  bool assign(HANDLE process) const;
  void terminate() const;

 private:
  explicit ChildJob(Handle job);
  Handle job_;
};

}  // namespace velmora::platform
