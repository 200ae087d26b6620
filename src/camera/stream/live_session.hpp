// One camera login's live picture: a single ffmpeg run whose multipart
// output is split into parts and handed to every viewer of that login, and
// whose newest part also answers snapshots. Viewers come and go on their
// own connections' strands; the session reads ffmpeg on a strand of its
// own, so a slow viewer never holds up the reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "camera/process_limit.hpp"
#include "camera/stream/idle_timer.hpp"
#include "camera/stream/multipart.hpp"
#include "camera_codes/camera_config.hpp"
#include "core/clock.hpp"
#include "platform/wake_signal.hpp"

namespace velmora {

// A prepared, not yet started, ffmpeg run.
struct StreamCommand {
  std::string program;
  std::vector<std::string> args;
};

// One who takes a session's parts: a viewer, or a snapshot waiting for the
// next picture. It holds at most the newest delivery it has not taken yet:
// one that comes before it took the last replaces it, so a slow viewer
// skips what it could not take.
// The parts one read of ffmpeg's output completed count as one delivery:
// a viewer that keeps up gets every part.
struct PartWaiter {
  platform::WakeSignal wake;
  std::vector<SharedPart> pending;  // guarded by the session
};

// How a session ended, for its viewers' replies and end lines.
struct SessionEnd {
  Error startErr;      // ffmpeg could not be started
  std::string detail;  // streamEndDetail of the run; "" when ffmpeg simply finished
};

class LiveSession : public std::enable_shared_from_this<LiveSession> {
 public:
  using Clock = std::chrono::steady_clock;

  // `place` is its place under the camera process limit, held until
  // ffmpeg has been reaped.
  LiveSession(cameraConfig camera, ProcessLimit::Place place);
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Runs `cmd` to its end on a strand of its own (see run()) and returns at once.
  Task<void> start(StreamCommand cmd, std::chrono::milliseconds idleTimeout);

  // Adds a viewer, given the newest part at once when there is one. False
  // when the session is ending: the viewer should start a new one.
  bool join(PartWaiter& viewer);
  // Takes the viewer out (before it goes away). When the last one leaves,
  // ffmpeg is killed at once.
  void leave(PartWaiter& viewer);

  // The parts waiting for `viewer` (taken), maybe none; `ended` tells
  // that no more will come.
  struct Take {
    std::vector<SharedPart> parts;
    bool ended = false;
  };
  Take take(PartWaiter& viewer);
  // Valid once take() has said ended.
  const SessionEnd& end() const { return end_; }

  // The newest part when it arrived within `maxAge`; otherwise the next part
  // if one comes within `wait`; else none (also when the session ends).
  Task<SharedPart> recentPart(Clock::duration maxAge, Clock::duration wait);

  // What /status shows of a session: never the login.
  struct Facts {
    std::string host;
    std::string stream;
    std::size_t viewers = 0;
    SystemTime openedAt;
  };
  // None once the session has ended.
  std::optional<Facts> facts() const;

  // Whether new viewers may join; false once the session is ending.
  bool open() const;
  // Whether it is open and the session of `camera`.
  bool serves(const cameraConfig& camera) const;

 private:
  struct Run;
  Task<void> run(StreamCommand cmd, std::chrono::milliseconds idleTimeout);
  Task<void> runToEnd(Run& run);
  Task<void> readOutput(Run& run);
  // Hands the parts to every waiter, as one delivery.
  void publish(std::vector<SharedPart>& parts);
  // Waits until a viewer has taken the last delivery, at most `limit`.
  Task<void> paceToFastestViewer(Run& run, Clock::duration limit);
  // No more parts will come: new viewers start a new session.
  void stopTaking();
  // Ends the run: ffmpeg is killed (now, or as soon as it has started) and
  // nobody may join any more. Only the first call counts; `idle` tells that
  // the idle time-out brought it about.
  void stopRun(bool idle = false);
  Task<void> endWhenIdle(IdleTimer& idle);
  // Whether the idle time-out stopped the run.
  bool stoppedIdle() const;
  void finish(SessionEnd end);

  const cameraConfig camera_;
  const SystemTime openedAt_;
  std::optional<ProcessLimit::Place> place_;
  // Fired by the first stopRun(); kills ffmpeg.
  CancelToken runStop_;

  mutable std::mutex mu_;
  std::vector<PartWaiter*> viewers_;
  std::vector<PartWaiter*> pictureWaiters_;
  SharedPart newest_;
  Clock::time_point newestAt_;
  bool ending_ = false;  // no viewer may join any more
  bool ended_ = false;   // end_ is set; no part comes any more
  bool runStopped_ = false;
  bool stoppedIdle_ = false;
  std::size_t served_ = 0;  // viewers that joined, over the whole run
  SessionEnd end_;
  std::uint64_t published_ = 0;  // deliveries handed out so far
  std::uint64_t taken_ = 0;      // the newest delivery a viewer has taken
  // The reading run's signal that a viewer took a delivery; it lives with
  // the run, so none outlasts the io_context.
  platform::WakeSignal* delivered_ = nullptr;
};

}  // namespace velmora
