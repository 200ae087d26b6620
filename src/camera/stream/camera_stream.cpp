#include "camera/stream/camera_stream.hpp"

#include <memory>
#include <thread>

#include "camera/camera_reply.hpp"
#include "camera/camera_url.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/stream/stream_end.hpp"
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

struct RelayResult {
  bool started = false;  // bytes (and so the status and headers) were sent
  Error readErr;         // what ended the loop, unless ffmpeg's output ended
};

// Copies ffmpeg's output to the client as it comes, each read flushed at
// once, until the output ends or the client can no longer be written to.
RelayResult relayOutput(BlockingWriter& w, platform::ChildProcess& child, StreamContext& ctx,
                        IdleTimer& idle) {
  RelayResult result;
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
      sent = w.flushBlocking();
    }
    sent = sent && w.write(std::string_view(buffer.get(), static_cast<std::size_t>(n))) &&
           w.flushBlocking();
    if (!sent) {
      result.readErr = errClientGone;
      ctx.cancel(result.readErr);
      return result;
    }
  }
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

void serveCameraStream(BlockingWriter& w, const Request& r, const StreamCommand& cmd,
                       StreamContext& ctx, const cameraConfig& camera,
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

  RelayResult relay = relayOutput(w, *child, ctx, idle);
  Error waitErr = child->wait();
  const boundedOutput& kept = errorOutput.finish();
  idle.stop();

  if (r.cancel.cancelled()) return;  // the client has gone: nothing to tell

  std::string detail = streamEndDetail(
      {kept.text(), kept.cut(), waitErr, relay.readErr, ctx.cause().is(errDeadlineExceeded)},
      camera);
  if (!relay.started) {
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
  // The relay still blocks: on a thread of its own.
  co_await offloadReply(w, [&](BlockingWriter& bw) { serveCameraStream(bw, r, cmd, ctx, *camera); });
}

}  // namespace velmora
