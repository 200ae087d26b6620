// runCollected: the same on every platform, on top of startProcess.
#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "platform/await_tuple.hpp"
#include "platform/io_error.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace velmora::platform {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using PipeRead = Task<Result<std::size_t>> (ChildProcess::*)(std::span<char>);

// Reads one pipe until its end, an error or a cancellation.
Task<void> drain(ChildProcess& child, PipeRead read, std::string& into) {
  co_await asio::this_coro::throw_if_cancelled(false);
  std::array<char, 16384> buffer;
  for (;;) {
    auto [n, err] = co_await (child.*read)(buffer);
    if (err || n == 0) co_return;
    into.append(buffer.data(), n);
  }
}

// Both pipes to their end while the child runs (a child blocked on a full
// pipe would never end), then how it ended; nothing when cancelled first.
Task<std::optional<Error>> collect(ChildProcess& child, CollectedRun& run) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await (drain(child, &ChildProcess::readStdout, run.output) &&
            drain(child, &ChildProcess::readStderr, run.errorOutput));
  if (co_await cancelRequested()) co_return std::nullopt;
  Error end = co_await child.wait();
  if (co_await cancelRequested()) co_return std::nullopt;
  co_return end;
}

// True when the deadline passes, false when the wait is cancelled first.
Task<bool> expire(asio::steady_timer& deadline) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto [ec] = co_await deadline.async_wait(awaitTuple);
  co_return !ec;
}

// runCollected with cancellations as plain completions.
Task<CollectedRun> collectRun(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds timeout) {
  CollectedRun run;
  if (co_await cancelRequested()) {
    run.cancelled = true;
    run.err = ioError(asio::error::operation_aborted);
    co_return run;
  }
  auto [child, startErr] = co_await startProcess(program, args);
  if (startErr) {
    run.err = startErr;
    co_return run;
  }

  asio::steady_timer deadline(co_await asio::this_coro::executor, timeout);
  auto first = co_await (collect(*child, run) || expire(deadline));
  if (first.index() == 0 && std::get<0>(first)) {
    run.err = *std::get<0>(first);
    co_return run;
  }
  // The deadline passed or the caller cancelled: no more output is read,
  // and the child, killed, is reaped here.
  run.cancelled = co_await cancelRequested();
  run.timedOut = !run.cancelled;
  child->kill();
  run.err = co_await child->wait();
  co_return run;
}

}  // namespace

Task<CollectedRun> runCollected(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout) {
  // The caller's choice to have cancelled awaits throw applies again from
  // its own next await.
  bool throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  CollectedRun run = co_await collectRun(program, args, timeout);
  co_await asio::this_coro::throw_if_cancelled(throws);
  co_return run;
}

}  // namespace velmora::platform
