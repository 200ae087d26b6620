// Child processes on Linux: the pipes are stream descriptors on the
// io_context and the end is watched through a pidfd (ChildExitWatch). The
// child leads its own process group, so kill() reaches its whole tree.
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "platform/io_error.hpp"
#include "platform/posix/child_exit.hpp"
#include "platform/posix/child_start.hpp"
#include "platform/posix/exit_status.hpp"
#include "platform/process.hpp"
#include "platform/stream_read.hpp"

namespace velmora::platform {

namespace {

namespace asio = boost::asio;
using Pipe = asio::posix::stream_descriptor;

void killGroup(pid_t leader) { ::kill(-leader, SIGKILL); }

// How many reads in a row may take bytes straight from a pipe.
constexpr int maxImmediateReads = 16;

// A child's output pipe. A read takes what the pipe holds at once, without
// a trip through the io_context's queue: each such trip wakes another pool
// thread and may move the reading coroutine there, which is what held a
// relay back while the child wrote faster than the relay read. An empty
// pipe is waited for in the reactor, and so is every read after
// maxImmediateReads immediate ones, so that a pipe that never runs dry
// still lets other work on the io_context have its turn.
class OutputPipe {
 public:
  explicit OutputPipe(Pipe pipe) : pipe_(std::move(pipe)) {
    boost::system::error_code ignored;  // without it, every read goes through the reactor
    pipe_.non_blocking(true, ignored);
  }

  Task<Result<std::size_t>> read(std::span<char> buffer) {
    if (immediateReads_ < maxImmediateReads && pipe_.non_blocking()) {
      asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() == asio::cancellation_type::none) {
        boost::system::error_code ec;
        std::size_t n = pipe_.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
        if (!ec && n > 0) {
          ++immediateReads_;
          co_return Result<std::size_t>{n, {}};
        }
      }
    }
    // Empty, ended or failed: the awaited read reports which.
    immediateReads_ = 0;
    co_return co_await readSome(pipe_, buffer);
  }

 private:
  Pipe pipe_;
  int immediateReads_ = 0;
};

// Reaps a killed child once it has ended, with nobody waiting for it.
Task<void> reapWhenEnded(std::unique_ptr<ChildExitWatch> watch) {
  co_await watch->ended();
  watch->reap();  // if the wait failed instead, the killed child ends soon anyway
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(Pipe out, Pipe err, std::unique_ptr<ChildExitWatch> exit)
      : out_(std::move(out)), err_(std::move(err)), exit_(std::move(exit)) {}

  ~PosixChild() override {
    kill();
    if (exit_->endState()) {
      exit_->reap();
      return;
    }
    pid_t pid = exit_->pid();
    asio::any_io_executor executor = exit_->executor();
    try {
      asio::co_spawn(executor, reapWhenEnded(std::move(exit_)), asio::detached);
    } catch (...) {
      reapChild(pid);
    }
  }

  Task<Result<std::size_t>> readStdout(std::span<char> buffer) override {
    return out_.read(buffer);
  }
  Task<Result<std::size_t>> readStderr(std::span<char> buffer) override {
    return err_.read(buffer);
  }

  Task<Error> wait() override {
    if (!result_) {
      auto ec = co_await exit_->ended();
      if (ec) co_return ioError(ec);
      result_ = exitStatusError(*exit_->endState());
    }
    co_return *result_;
  }

  // The leader stays unreaped while this object lives, so its group number
  // cannot have been handed to anyone else.
  void kill() override { killGroup(exit_->pid()); }

 private:
  OutputPipe out_, err_;
  std::unique_ptr<ChildExitWatch> exit_;
  std::optional<Error> result_;
};

// Kills and reaps a started child unless the start completes.
class StartGuard {
 public:
  explicit StartGuard(pid_t pid) : pid_(pid) {}
  ~StartGuard() {
    if (pid_ < 0) return;
    killGroup(pid_);
    reapChild(pid_);
  }
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
};

// Moves a descriptor into a Pipe on `executor`; on failure it stays with `fd`.
Pipe pipeOn(const asio::any_io_executor& executor, FileDescriptor& fd) {
  Pipe pipe(executor, fd.get());
  fd.release();
  return pipe;
}

Result<std::unique_ptr<ChildProcess>> startOn(const asio::any_io_executor& executor,
                                              const std::string& program,
                                              const std::vector<std::string>& args) {
  auto started = startChild(program, args);
  if (started.err) return {nullptr, started.err};
  StartedChild& child = started.value;
  StartGuard guard(child.pid);
  auto failure = [&](const Error& cause) {
    return Result<std::unique_ptr<ChildProcess>>{
        nullptr, Error("watch " + child.path + ": " + cause.message())};
  };

  auto exit = ChildExitWatch::open(executor, child.pid);
  if (exit.err) return failure(exit.err);
  std::unique_ptr<ChildProcess> process;
  try {
    Pipe out = pipeOn(executor, child.out);
    Pipe err = pipeOn(executor, child.err);
    process = std::make_unique<PosixChild>(std::move(out), std::move(err), std::move(exit.value));
  } catch (const boost::system::system_error& e) {
    return failure(ioError(e.code()));
  }
  guard.release();
  return {std::move(process), {}};
}

}  // namespace

Task<Result<std::unique_ptr<ChildProcess>>> startProcess(const std::string& program,
                                                         const std::vector<std::string>& args) {
  co_return startOn(co_await asio::this_coro::executor, program, args);
}

}  // namespace velmora::platform
