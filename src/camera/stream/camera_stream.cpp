#include "camera/stream/camera_stream.hpp"

#include <array>
#include <memory>
#include <new>
#include <span>

#include "camera/camera_reply.hpp"
#include "camera/camera_url.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/process_gate.hpp"
#include "camera/stream/stream_end.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace velmora {

namespace {

// A relay waits for ffmpeg's output with a small buffer. A read that fills
// it shows that ffmpeg is ahead of the client; from then on the relay reads
// in large pieces (a pipe's worth) until a read comes back short, and lets
// the large buffer go again, so a quiet stream holds little memory.
constexpr std::size_t waitingReadSize = 4096;
constexpr std::size_t burstReadSize = 65536;

const Error errClientGone("writing to the client failed");

// One ffmpeg run of a stream, from its start to its end.
struct StreamRun {
  StreamRun(platform::ChildProcess& child, StreamContext& ctx,
            std::chrono::milliseconds idleTimeout)
      : child(child), ctx(ctx), idle(idleTimeout) {}

  platform::ChildProcess& child;
  StreamContext& ctx;
  IdleTimer idle;
  boundedOutput kept;    // the start of ffmpeg's error output
  bool started = false;  // bytes (and so the status and headers) were sent
  Error readErr;         // what ended the relay, unless ffmpeg's output ended
  Error waitErr;         // how ffmpeg ended
};

// Copies ffmpeg's output to the client as it comes, each read sent at once
// (without a copy), until the output ends or the client can no longer be
// written to.
Task<void> relayOutput(ResponseWriter& w, StreamRun& run) {
  std::array<char, waitingReadSize> waiting;
  std::unique_ptr<char[]> burst;
  for (;;) {
    std::span<char> buffer = burst ? std::span<char>(burst.get(), burstReadSize) : waiting;
    auto [n, readErr] = co_await run.child.readStdout(buffer);
    if (n == 0 && !readErr) co_return;
    if (readErr) {
      // ffmpeg may still be writing: end it, as nobody reads its output now.
      run.readErr = Error("could not read the ffmpeg output");
      run.ctx.cancel(run.readErr);
      co_return;
    }
    run.idle.rearm();
    if (!run.started) {
      run.started = true;
      setStreamReplyHeaders(w.header());
      w.writeHeader(200);
    }
    bool sent = co_await w.send(std::string_view(buffer.data(), n));
    if (!sent) {
      run.readErr = errClientGone;
      run.ctx.cancel(run.readErr);
      co_return;
    }
    if (n < buffer.size()) {
      burst.reset();
    } else if (!burst) {
      burst.reset(new (std::nothrow) char[burstReadSize]);
    }
  }
}

// Reads ffmpeg's error output to its end, so ffmpeg never blocks on it,
// keeping only its start.
Task<void> drainErrorOutput(StreamRun& run) {
  std::array<char, 1024> buffer;
  for (;;) {
    auto [n, err] = co_await run.child.readStderr(buffer);
    if (err || n == 0) co_return;
    run.kept.write(std::string_view(buffer.data(), n));
  }
}

// Relays and drains until both of ffmpeg's outputs end, then waits for its
// exit, and disarms the idle timer.
Task<void> runToEnd(ResponseWriter& w, StreamRun& run) {
  co_await platform::bothOf(relayOutput(w, run), drainErrorOutput(run));
  run.waitErr = co_await run.child.wait();
  run.idle.stop();
}

// Bounds the wait for the first bytes and every later gap, never the whole
// stream; it stays armed until ffmpeg has ended.
Task<void> endWhenIdle(StreamRun& run) {
  // A named value, not a co_await in the if: g++ 12 compiles that form of
  // this function into a loop that never reaches expired().
  bool silent = co_await run.idle.expired();
  if (silent) run.ctx.cancel(errDeadlineExceeded);
}

}  // namespace

void setStreamReplyHeaders(Headers& headers) {
  headers.set("Content-Type", std::string("multipart/x-mixed-replace; boundary=") + streamBoundary);
  headers.set("Cache-Control", "no-store");
}

std::vector<std::string> streamArguments(const std::string& cameraUrlText) {
  std::vector<std::string> args = ffmpegCameraInput(cameraUrlText);
  args.insert(args.end(), {"-an", "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-boundary_tag",
                           streamBoundary, "pipe:1"});
  return args;
}

Task<void> serveCameraStream(ResponseWriter& w, const Request& r, const StreamCommand& cmd,
                             StreamContext& ctx, const cameraConfig& camera,
                             std::chrono::milliseconds idleTimeout) {
  auto pass = cameraProcessGate().enter();
  if (!pass) {
    writeCameraError(w, errTooManyCameraRequests, 503);
    logLine("[CAMERA] Stream start failed: " + errTooManyCameraRequests.message());
    co_return;
  }
  auto [child, startErr] = co_await platform::startProcess(cmd.program, cmd.args);
  if (startErr) {
    writeTextError(w, 500, "could not start ffmpeg");
    logLine("[CAMERA] Stream start failed: " + startErr.message());
    co_return;
  }
  // Killed at once when the stream's context ends, also if it already has.
  CancelCallback killOnEnd(ctx.token(), [&child = *child] { child.kill(); });
  StreamRun run(*child, ctx, idleTimeout);
  co_await platform::bothOf(runToEnd(w, run), endWhenIdle(run));

  bool cancelled = co_await platform::cancelRequested();
  if (cancelled || r.cancel.cancelled()) {
    // The client has gone: nothing to tell. ffmpeg, killed, is reaped
    // before its place at the gate is given back.
    child->kill();
    co_await child->wait();
    co_return;
  }

  std::string detail = streamEndDetail({run.kept.text(), run.kept.cut(), run.waitErr, run.readErr,
                                        ctx.cause().is(errDeadlineExceeded)},
                                       camera);
  if (!run.started) {
    if (detail.empty()) detail = "camera returned no stream";
    writeTextError(w, detail == streamTimedOut ? 504 : 502, detail);
  }
  if (!detail.empty())
    logLine("[CAMERA] Stream from " + escapeLogValue(camera.host) + " ended: " + detail);
}

Task<void> cameraStreamHandler(ResponseWriter& w, const Request& r) {
  auto camera = requestedCamera(w, r);
  if (!camera) co_return;
  // Every reply writer of this server can push partial output on demand,
  // so streaming is always possible here.
  auto [ffmpeg, ffmpegErr] = ffmpegPath();
  if (ffmpegErr) {
    writeTextError(w, 500, ffmpegErr.message());
    co_return;
  }
  StreamContext ctx(r.cancel);
  StreamCommand cmd{ffmpeg, streamArguments(cameraUrl(*camera))};
  logLine("[CAMERA] Stream request for " + escapeLogValue(camera->host) + "/" + camera->stream +
          " from " + r.remoteAddr);
  co_await serveCameraStream(w, r, cmd, ctx, *camera);
}

}  // namespace velmora
