#include "camera/camera_stream.hpp"

#include <memory>
#include <thread>

#include "camera/camera_config.hpp"
#include "camera/camera_gate.hpp"
#include "camera/camera_reply.hpp"
#include "camera/camera_stream_bounded_output.hpp"
#include "camera/camera_stream_detail.hpp"
#include "camera/camera_stream_idle_timer.hpp"
#include "camera/camera_stream_reply.hpp"
#include "camera/ffmpeg_path.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/process.hpp"

namespace velmora {

namespace {

// Each read from ffmpeg's output takes at most this much.
constexpr std::size_t relayBufferSize = 32768;

const Error errClientGone("writing to the client failed");

// Reads ffmpeg's error output to its end on a thread of its own, so ffmpeg
// never blocks on it, keeping only its start.
class ErrorOutputReader {
 public:
  explicit ErrorOutputReader(platform::ChildProcess& child)
      : child_(child), thread_([this] { drain(); }) {}

  // Leaving without finish(): the process is killed, so its output ends.
  ~ErrorOutputReader() {
    if (thread_.joinable()) {
      child_.kill();
      thread_.join();
    }
  }

  // Waits for the end of the output (the process has ended).
  const boundedOutput& finish() {
    thread_.join();
    return kept_;
  }

 private:
  void drain() {
    char buffer[1024];
    long n;
    while ((n = child_.readStderr(buffer, sizeof buffer)) > 0) {
      kept_.write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  platform::ChildProcess& child_;
  boundedOutput kept_;
  std::thread thread_;
};

struct relayResult {
  bool started = false;  // bytes (and so the status and headers) were sent
  Error readErr;         // what ended the loop, unless ffmpeg's output ended
};

// Copies ffmpeg's output to the client as it comes, each read flushed at
// once, until the output ends or the client can no longer be written to.
relayResult relayOutput(ResponseWriter& w, platform::ChildProcess& child, StreamContext& ctx,
                        IdleTimer& idle) {
  relayResult result;
  auto buffer = std::make_unique<char[]>(relayBufferSize);
  for (;;) {
    long n = child.readStdout(buffer.get(), relayBufferSize);
    if (n == 0) return result;
    if (n < 0) {
      // ffmpeg may still be writing: end it, as nobody reads its output now.
      result.readErr = Error("could not read the ffmpeg output");
      ctx.cancel(result.readErr);
      return result;
    }
    idle.rearm();
    bool sent = true;
    if (!result.started) {
      result.started = true;
      setStreamReplyHeaders(w.header());
      // Status and headers go out ahead of the first bytes, so the writer
      // never keeps a copy of them in its reply buffer.
      w.writeHeader(200);
      sent = w.flush();
    }
    sent =
        sent && w.write(std::string_view(buffer.get(), static_cast<std::size_t>(n))) && w.flush();
    if (!sent) {
      result.readErr = errClientGone;
      ctx.cancel(result.readErr);
      return result;
    }
  }
}

}  // namespace

std::vector<std::string> streamArguments(const std::string& cameraUrlText) {
  std::vector<std::string> args = ffmpegCameraInput(cameraUrlText);
  args.insert(args.end(), {"-an", "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-boundary_tag",
                           streamBoundary, "pipe:1"});
  return args;
}

void serveCameraStream(ResponseWriter& w, const Request& r, const streamCommand& cmd,
                       StreamContext& ctx, const cameraURL& url,
                       std::chrono::milliseconds idleTimeout) {
  auto [child, startErr] = platform::startProcess(cmd.program, cmd.args);
  if (startErr) {
    writeTextError(w, 500, "could not start ffmpeg");
    logLine("[CAMERA] Stream start failed: " + startErr.message());
    return;
  }
  // Killed at once when the stream's context ends, also if it already has.
  CancelCallback killOnEnd(ctx.token(), [&child = *child] { child.kill(); });
  ErrorOutputReader errorOutput(*child);
  // Bounds the wait for the first bytes and every later gap, never the
  // whole stream; it stays armed until ffmpeg has ended.
  IdleTimer idle(idleTimeout, [&ctx] { ctx.cancel(errDeadlineExceeded); });

  relayResult relay = relayOutput(w, *child, ctx, idle);
  Error waitErr = child->wait();
  const boundedOutput& kept = errorOutput.finish();
  idle.stop();

  if (r.cancel.cancelled()) return;  // the client has gone: nothing to tell

  std::string detail = streamEndDetail(
      {kept.text(), kept.cut(), waitErr, relay.readErr, ctx.cause().is(errDeadlineExceeded)}, url);
  if (!relay.started) {
    if (detail.empty()) detail = "camera returned no stream";
    writeTextError(w, detail == streamTimedOut ? 504 : 502, detail);
  }
  if (!detail.empty())
    logLine("[CAMERA] Stream from " + escapeLogValue(url.host) + " ended: " + detail);
}

void cameraStreamHandler(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) return;
  auto [config, configErr] = cameraRequestConfig(r);
  if (configErr) {
    writeCameraError(w, configErr, 400);
    return;
  }
  // Every reply writer of this server can push partial output on demand,
  // so streaming is always possible here.
  auto [ffmpeg, ffmpegErr] = ffmpegPath();
  if (ffmpegErr) {
    writeTextError(w, 500, ffmpegErr.message());
    return;
  }
  cameraURL url{config.Host, config.User, config.Pass, config.Stream};
  StreamContext ctx(r.cancel);
  streamCommand cmd{ffmpeg, streamArguments(url.text())};
  logLine("[CAMERA] Stream request for " + escapeLogValue(config.Host) + "/" + config.Stream +
          " from " + r.remoteAddr);
  serveCameraStream(w, r, cmd, ctx, url);
}

}  // namespace velmora
