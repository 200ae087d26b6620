#include "camera/stream/live_session.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <utility>

#include "camera/ffmpeg_runs.hpp"
#include "camera/stream/stream_end.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace velmora {

namespace {

// The session waits for ffmpeg's output with a small buffer. A read that
// fills it shows that ffmpeg writes more than that at once (pictures, or a
// backlog); from then on it reads in large pieces until ffmpeg goes quiet
// again, when the large buffer goes, so a quiet session holds little memory.
constexpr std::size_t waitingReadSize = 4096;
constexpr std::size_t burstReadSize = 256 * 1024;

// A viewer that keeps up gets every picture, even from an ffmpeg that
// writes faster than the network carries: the session hands out what it
// read only once some viewer has begun on what it handed out before. It
// never waits longer than this, so when all viewers fall behind they only
// skip pictures and ffmpeg is still read as it writes (a read every 40 ms
// keeps up with a camera's 25 or 30 pictures a second, taking several at
// once).
constexpr auto paceLimit = std::chrono::milliseconds(40);

const Error errUnreadableOutput("could not read the ffmpeg output");

std::string sessionName(const cameraConfig& camera) {
  return escapeLogValue(camera.host) + "/" + camera.stream;
}

std::string viewerCount(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " viewer" : " viewers");
}

// Keeps the session alive while its run goes on without any viewer.
Task<void> keepingAlive(std::shared_ptr<LiveSession> /*owner*/, Task<void> task) {
  co_await std::move(task);
}

void removeFrom(std::vector<PartWaiter*>& waiters, PartWaiter* waiter) {
  waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
}

}  // namespace

// One ffmpeg run of a session, from its start to its end.
struct LiveSession::Run {
  Run(platform::ChildProcess& child, std::chrono::milliseconds idleTimeout)
      : child(child), idle(idleTimeout) {}

  platform::ChildProcess& child;
  IdleTimer idle;
  PartReader reader;
  boundedOutput kept;              // the start of ffmpeg's error output
  Error readErr;                   // what ended the reading, unless ffmpeg's output ended
  Error waitErr;                   // how ffmpeg ended
  platform::WakeSignal delivered;  // a viewer took what was handed out
};

namespace {

// Reads ffmpeg's error output to its end, so ffmpeg never blocks on it,
// keeping only its start.
Task<void> drainErrorOutput(platform::ChildProcess& child, boundedOutput& kept) {
  std::array<char, 1024> buffer;
  for (;;) {
    auto [n, err] = co_await child.readStderr(buffer);
    if (err || n == 0) co_return;
    kept.write(std::string_view(buffer.data(), n));
  }
}

}  // namespace

LiveSession::LiveSession(cameraConfig camera, ProcessLimit::Place place)
    : camera_(std::move(camera)),
      openedAt_(std::chrono::system_clock::now()),
      place_(std::move(place)) {}

Task<void> LiveSession::start(StreamCommand cmd, std::chrono::milliseconds idleTimeout) {
  co_await platform::startOnOwnStrand(
      keepingAlive(shared_from_this(), run(std::move(cmd), idleTimeout)));
}

std::optional<LiveSession::Facts> LiveSession::facts() const {
  std::lock_guard lock(mu_);
  if (ended_) return std::nullopt;
  return Facts{camera_.host, camera_.stream, viewers_.size(), openedAt_};
}

bool LiveSession::open() const {
  std::lock_guard lock(mu_);
  return !ending_;
}

bool LiveSession::serves(const cameraConfig& camera) const {
  std::lock_guard lock(mu_);
  return !ending_ && camera.host == camera_.host && camera.user == camera_.user &&
         camera.pass == camera_.pass && camera.stream == camera_.stream;
}

bool LiveSession::join(PartWaiter& viewer) {
  std::lock_guard lock(mu_);
  if (ending_) return false;
  viewers_.push_back(&viewer);
  served_ += 1;
  // A viewer starts with the newest picture rather than a blank page.
  if (newest_) viewer.pending = {newest_};
  return true;
}

void LiveSession::leave(PartWaiter& viewer) {
  bool last = false;
  {
    std::lock_guard lock(mu_);
    removeFrom(viewers_, &viewer);
    last = viewers_.empty() && !ended_;
  }
  // Nobody watches: ffmpeg is killed now, not at its next part.
  if (last) stopRun();
}

LiveSession::Take LiveSession::take(PartWaiter& viewer) {
  std::lock_guard lock(mu_);
  Take taken{std::exchange(viewer.pending, {}), ended_};
  if (!taken.parts.empty() && taken_ != published_) {
    taken_ = published_;
    if (delivered_) delivered_->notify();
  }
  return taken;
}

Task<SharedPart> LiveSession::recentPart(Clock::duration maxAge, Clock::duration wait) {
  PartWaiter waiter;
  {
    std::lock_guard lock(mu_);
    if (newest_ && Clock::now() - newestAt_ < maxAge) co_return newest_;
    if (ending_) co_return nullptr;
    pictureWaiters_.push_back(&waiter);
  }
  co_await waiter.wake.wait(Clock::now() + wait);
  std::lock_guard lock(mu_);
  removeFrom(pictureWaiters_, &waiter);
  co_return waiter.pending.empty() ? nullptr : waiter.pending.back();
}

void LiveSession::publish(std::vector<SharedPart>& parts) {
  std::lock_guard lock(mu_);
  if (parts.empty()) return;
  newest_ = parts.back();
  newestAt_ = Clock::now();
  for (PartWaiter* waiter : viewers_) {
    waiter->pending = parts;
    waiter->wake.notify();
  }
  for (PartWaiter* waiter : pictureWaiters_) {
    waiter->pending = {newest_};
    waiter->wake.notify();
  }
  if (!viewers_.empty()) published_ += 1;
}

Task<void> LiveSession::paceToFastestViewer(Run& run, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (taken_ == published_ || ending_) co_return;
    }
    bool woken = co_await run.delivered.wait(deadline);
    if (!woken) co_return;
  }
}

void LiveSession::stopTaking() {
  std::lock_guard lock(mu_);
  ending_ = true;
}

void LiveSession::stopRun(bool idle) {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    if (runStopped_) return;
    runStopped_ = true;
    stoppedIdle_ = idle;
  }
  runStop_.cancel();
}

// Bounds the wait for the first bytes and every later gap, never the whole
// run; it stays armed until ffmpeg has ended.
Task<void> LiveSession::endWhenIdle(IdleTimer& idle) {
  // A named value, not a co_await in the if: g++ 12 compiles that form of
  // this function into a loop that never reaches expired().
  bool silent = co_await idle.expired();
  if (silent) stopRun(true);
}

bool LiveSession::stoppedIdle() const {
  std::lock_guard lock(mu_);
  return stoppedIdle_;
}

void LiveSession::finish(SessionEnd end) {
  std::lock_guard lock(mu_);
  end_ = std::move(end);
  ending_ = true;
  ended_ = true;
  newest_.reset();
  for (PartWaiter* waiter : viewers_) waiter->wake.notify();
  for (PartWaiter* waiter : pictureWaiters_) waiter->wake.notify();
}

// Reads ffmpeg's output as it comes and hands each read's whole parts to
// the viewers, until the output ends or is no multipart body.
Task<void> LiveSession::readOutput(Run& run) {
  std::array<char, waitingReadSize> waiting;
  std::unique_ptr<char[]> burst;
  std::vector<SharedPart> parts;
  {
    std::lock_guard lock(mu_);
    delivered_ = &run.delivered;
  }
  for (;;) {
    std::span<char> buffer = burst ? std::span<char>(burst.get(), burstReadSize) : waiting;
    auto [n, readErr] = co_await run.child.readStdout(buffer);
    if (n == 0 && !readErr) break;
    if (readErr) {
      // ffmpeg may still be writing: end it, as nobody reads its output now.
      run.readErr = errUnreadableOutput;
      stopRun();
      break;
    }
    run.idle.rearm();
    PartReader::State state = run.reader.feed(std::string_view(buffer.data(), n), parts);
    if (!parts.empty()) co_await paceToFastestViewer(run, paceLimit);
    publish(parts);
    parts.clear();
    if (state == PartReader::State::broken) {
      run.readErr = errUnreadableOutput;
      stopRun();
      break;
    }
    if (n < waitingReadSize) {
      burst.reset();
    } else if (!burst) {
      burst.reset(new (std::nothrow) char[burstReadSize]);
    }
  }
  {
    std::lock_guard lock(mu_);
    delivered_ = nullptr;
  }
  stopTaking();
}

// Reads and drains until both of ffmpeg's outputs end, then waits for its
// exit, and disarms the idle timer.
Task<void> LiveSession::runToEnd(Run& run) {
  co_await platform::bothOf(readOutput(run), drainErrorOutput(run.child, run.kept));
  run.waitErr = co_await run.child.wait();
  run.idle.stop();
}

Task<void> LiveSession::run(StreamCommand cmd, std::chrono::milliseconds idleTimeout) {
  SessionEnd end;
  bool started = false;
  try {
    countFfmpegStart();
    auto [child, startErr] = co_await platform::startProcess(cmd.program, cmd.args);
    if (startErr) {
      end.startErr = startErr;
    } else {
      started = true;
      logLine("[CAMERA] Live session for " + sessionName(camera_) + " started");
      // Killed at once when the run is stopped, also if it already was.
      CancelCallback killOnStop(runStop_, [&child = *child] { child.kill(); });
      Run run(*child, idleTimeout);
      co_await platform::bothOf(runToEnd(run), endWhenIdle(run.idle));
      end.detail = streamEndDetail(
          {run.kept.text(), run.kept.cut(), run.waitErr, run.readErr, stoppedIdle()}, camera_);
    }
  } catch (...) {
    // Memory ran out: the viewers are told, ffmpeg goes with its handle.
    stopRun();
    end.detail = errUnreadableOutput.message();
  }
  // ffmpeg has been reaped: its place under the process limit is free again.
  place_.reset();
  std::size_t served = 0;
  bool watched = false;  // viewers are still there to be told how it ended
  {
    std::lock_guard lock(mu_);
    served = served_;
    watched = !viewers_.empty();
  }
  if (end.startErr || (watched && !end.detail.empty())) countFfmpegFailure();
  finish(std::move(end));
  if (started) {
    logLine("[CAMERA] Live session for " + sessionName(camera_) + " closed after serving " +
            viewerCount(served));
  }
}

}  // namespace velmora
