// Child processes on Windows: overlapped named pipes as stream
// handles, the end through an object handle on the process, and one job
// object per child, so that kill() also ends what the child started.
#include <windows.h>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <boost/system/system_error.hpp>
#include <optional>

#include "platform/await_tuple.hpp"
#include "platform/executable.hpp"
#include "platform/io_error.hpp"
#include "platform/process.hpp"
#include "platform/stream_read.hpp"
#include "platform/windows/child_job.hpp"
#include "platform/windows/child_start.hpp"
#include "platform/windows/output_pipe.hpp"

namespace velmora::platform {

namespace {

namespace asio = boost::asio;
using Pipe = asio::windows::stream_handle;
using ProcessHandle = asio::windows::object_handle;

// Waits until the process has ended. An object handle's wait takes no
// cancellation of its own, so a cancellation of the awaiting coroutine
// cancels the handle's waits.
Task<boost::system::error_code> waitEnded(ProcessHandle& process) {
  auto slot = (co_await asio::this_coro::cancellation_state).slot();
  if (slot.is_connected()) {
    slot.assign([&process](asio::cancellation_type) {
      boost::system::error_code ignored;
      process.cancel(ignored);
    });
  }
  auto [ec] = co_await process.async_wait(awaitTuple);
  if (slot.is_connected()) slot.clear();
  co_return ec;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(Pipe out, Pipe err, ProcessHandle process, std::unique_ptr<ChildJob> job)
      : out_(std::move(out)),
        err_(std::move(err)),
        process_(std::move(process)),
        job_(std::move(job)) {}

  // Nothing to reap on Windows: the kill, then closing the handles, is all.
  ~WindowsChild() override { kill(); }

  Task<Result<std::size_t>> readStdout(std::span<char> buffer) override {
    return readSome(out_, buffer);
  }
  Task<Result<std::size_t>> readStderr(std::span<char> buffer) override {
    return readSome(err_, buffer);
  }

  Task<Error> wait() override {
    if (!result_) {
      auto ec = co_await waitEnded(process_);
      if (ec) co_return ioError(ec);
      result_ = exitStatusError(process_.native_handle());
    }
    co_return *result_;
  }

  // The process handle stays open while this object lives, so this can
  // never reach another process.
  void kill() override {
    if (job_) {
      job_->terminate();
    } else {
      ::TerminateProcess(process_.native_handle(), 1);
    }
  }

 private:
  Pipe out_, err_;
  ProcessHandle process_;
  std::unique_ptr<ChildJob> job_;  // null when the system gave none
  std::optional<Error> result_;
};

Result<std::unique_ptr<ChildProcess>> startOn(const asio::any_io_executor& executor,
                                              const std::string& program,
                                              const std::vector<std::string>& args) {
  auto [path, lookupErr] = resolveProgram(program);
  if (lookupErr) return {nullptr, lookupErr};
  OutputPipe out, err;
  if (!createOutputPipe(out) || !createOutputPipe(err)) {
    return {nullptr, startFailure("pipe for", path)};
  }
  auto started = startSuspended(path, program, args, out.write.get(), err.write.get());
  if (started.err) return {nullptr, started.err};
  Handle& process = started.value.process;

  // In its job before it runs a single instruction, so that whatever it
  // starts is in there too. Without a job (the system refused one) it still
  // runs, and kill() ends the child alone.
  auto job = ChildJob::create();
  if (job && !job->assign(process.get())) job.reset();

  std::unique_ptr<ChildProcess> child;
  try {
    Pipe outPipe(executor, out.read.get());
    out.read.release();
    Pipe errPipe(executor, err.read.get());
    err.read.release();
    ProcessHandle end(executor, process.get());
    process.release();
    child = std::make_unique<WindowsChild>(std::move(outPipe), std::move(errPipe), std::move(end),
                                           std::move(job));
  } catch (const boost::system::system_error& e) {
    // Still suspended (and still ours): it never runs.
    ::TerminateProcess(process.get(), 1);
    return {nullptr, Error("start " + path + ": " + ioError(e.code()).message())};
  }
  ::ResumeThread(started.value.thread.get());
  return {std::move(child), {}};
}

}  // namespace

Task<Result<std::unique_ptr<ChildProcess>>> startProcess(const std::string& program,
                                                         const std::vector<std::string>& args) {
  co_return startOn(co_await asio::this_coro::executor, program, args);
}

}  // namespace velmora::platform
