// Child processes on Windows, waited for by blocking calls: anonymous
// pipes, every child in the one shared job object that kills them all when
// the service ends.
#include "platform/process.hpp"

#include <windows.h>

#include <mutex>

#include "platform/executable.hpp"
#include "platform/windows/child_job.hpp"
#include "platform/windows/child_start.hpp"
#include "platform/windows/handle.hpp"

namespace velmora::platform {

namespace {

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE out, HANDLE err) : process_(process), out_(out), err_(err) {}

  ~WindowsChild() override {
    kill();
    wait();
  }

  long readStdout(char* buffer, std::size_t size) override { return readFrom(out_, buffer, size); }
  long readStderr(char* buffer, std::size_t size) override { return readFrom(err_, buffer, size); }

  // The process handle stays open until the destructor, so this can never
  // reach another process.
  void kill() override { ::TerminateProcess(process_.get(), 1); }

  Error wait() override {
    std::lock_guard lock(waitMu_);
    if (!waited_) {
      ::WaitForSingleObject(process_.get(), INFINITE);
      result_ = exitStatusError(process_.get());
      waited_ = true;
    }
    return result_;
  }

 private:
  static long readFrom(const Handle& pipe, char* buffer, std::size_t size) {
    DWORD n = 0;
    if (::ReadFile(pipe.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return n;
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  Handle process_, out_, err_;
  std::mutex waitMu_;
  bool waited_ = false;
  Error result_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto [path, lookupErr] = resolveProgram(program);
  if (lookupErr) return {nullptr, lookupErr};

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
      !::CreatePipe(errRead.out(), errWrite.out(), &inherit, 0)) {
    return {nullptr, startFailure("pipe for", path)};
  }
  // Our ends stay in the service.
  ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

  auto started = startSuspended(path, program, args, outWrite.get(), errWrite.get());
  if (started.err) return {nullptr, started.err};
  Handle& process = started.value.process;
  // In the job before it runs a single instruction, so that it cannot
  // outlive the service. Without a job (very old systems) it still runs.
  if (HANDLE job = childJob()) ::AssignProcessToJobObject(job, process.get());
  ::ResumeThread(started.value.thread.get());
  return {std::make_unique<WindowsChild>(process.release(), outRead.release(), errRead.release()),
          {}};
}

}  // namespace velmora::platform
