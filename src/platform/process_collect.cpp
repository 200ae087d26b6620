// runCollected: the same on every platform, on top of startProcess.
#include <atomic>
#include <optional>
#include <thread>

#include "platform/process.hpp"

namespace velmora::platform {

namespace {

using ReadFn = long (ChildProcess::*)(char*, std::size_t);

void drain(ChildProcess& child, ReadFn read, std::string& into) {
  char buffer[16384];
  long n;
  while ((n = (child.*read)(buffer, sizeof buffer)) > 0)
    into.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

CollectedRun runCollected(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout, const CancelToken* cancel) {
  CollectedRun run;
  auto started = startProcess(program, args);
  if (started.err) {
    run.err = started.err;
    return run;
  }
  ChildProcess& child = *started.value;

  std::atomic<bool> timedOut{false}, cancelled{false};
  CancelToken finished;
  std::thread watchdog([&] {
    if (!finished.waitFor(timeout)) {
      timedOut = true;
      child.kill();
    }
  });
  std::optional<CancelCallback> onCancel;
  if (cancel) {
    onCancel.emplace(*cancel, [&] {
      cancelled = true;
      child.kill();
    });
  }

  // Both pipes are read while the child runs: a child blocked on a full
  // pipe would never exit.
  std::thread errReader([&] { drain(child, &ChildProcess::readStderr, run.errorOutput); });
  drain(child, &ChildProcess::readStdout, run.output);
  errReader.join();
  run.err = child.wait();

  onCancel.reset();
  finished.cancel();
  watchdog.join();
  run.timedOut = timedOut;
  run.cancelled = cancelled;
  return run;
}

}  // namespace velmora::platform
