#include "camera/endpoints/stream_handlers.hpp"

#include "camera/camera_gate.hpp"
#include "camera/camera_reply.hpp"
#include "camera/camera_url.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/process_limit.hpp"
#include "camera/stream/camera_hub.hpp"
#include "camera/stream/multipart.hpp"
#include "camera/stream/sample_stream.hpp"
#include "camera/stream/stream_end.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"

namespace velmora {

namespace {

const Error errClientGone("writing to the client failed");

// Sends the session's parts to the client as they come, until the session
// ends, the client can no longer be written to (`writeErr`) or the request
// is cancelled. Returns whether the reply has begun.
Task<bool> relayParts(ResponseWriter& w, LiveSession& session, PartWaiter& viewer,
                      Error& writeErr) {
  bool started = false;
  for (;;) {
    LiveSession::Take taken = session.take(viewer);
    for (SharedPart& part : taken.parts) {
      if (!started) {
        started = true;
        setStreamReplyHeaders(w.header());
        w.writeHeader(200);
      }
      // Every viewer sends the same shared bytes, without a copy.
      bool sent = co_await w.send(part->bytes);
      if (!sent) {
        writeErr = errClientGone;
        co_return started;
      }
      // Sent: let go at once, so that a viewer holds no part that the
      // session has replaced.
      part.reset();
    }
    if (taken.ended) co_return started;
    bool woken = co_await viewer.wake.wait();
    if (!woken) co_return started;  // cancelled: the client has gone
  }
}

}  // namespace

std::vector<std::string> streamArguments(const std::string& cameraUrlText) {
  std::vector<std::string> args = ffmpegCameraInput(cameraUrlText);
  args.insert(args.end(), {"-an", "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-boundary_tag",
                           std::string(streamBoundary), "pipe:1"});
  return args;
}

Task<void> serveCameraStream(ResponseWriter& w, StreamCommand cmd, const cameraConfig& camera,
                             std::chrono::milliseconds idleTimeout) {
  PartWaiter viewer;
  auto [session, opened] = cameraHub().join(camera, viewer);
  if (!session) {
    writeCameraError(w, errTooManyCameraRequests, 503);
    logLine("[CAMERA] Stream start failed: " + errTooManyCameraRequests.message());
    co_return;
  }
  if (opened) {
    co_await session->start(std::move(cmd), idleTimeout);
  } else {
    cmd = {};  // a viewer that joins keeps none of it
  }
  Error writeErr;
  bool started = co_await relayParts(w, *session, viewer, writeErr);
  session->leave(viewer);

  bool cancelled = co_await platform::cancelRequested();
  // The client has gone (or the server stops): nothing to tell.
  if (cancelled) co_return;
  const std::string endLine = "[CAMERA] Stream from " + escapeLogValue(camera.host) + " ended: ";
  if (writeErr) {
    logLine(endLine + writeErr.message());
    co_return;
  }
  const SessionEnd& end = session->end();
  if (end.startErr) {
    writeTextError(w, 500, "could not start ffmpeg");
    logLine("[CAMERA] Stream start failed: " + end.startErr.message());
    co_return;
  }
  std::string detail = end.detail;
  if (!started) {
    if (detail.empty()) detail = "camera returned no stream";
    writeTextError(w, detail == streamTimedOut ? 504 : 502, detail);
  }
  if (!detail.empty()) logLine(endLine + escapeLogLines(detail));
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
  StreamCommand cmd{ffmpeg, streamArguments(cameraUrl(*camera))};
  logLine("[CAMERA] Stream request for " + escapeLogValue(camera->host) + "/" + camera->stream +
          " from " + r.remoteAddr);
  co_await serveCameraStream(w, std::move(cmd), *camera);
}

Task<void> cameraSampleStreamHandler(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) co_return;
  setStreamReplyHeaders(w.header());
  StreamTicker ticker(sampleFrameInterval);
  for (std::uint64_t frameNumber = 0;; ++frameNumber) {
    const auto& part = sampleStreamPart(frameNumber);
    if (part.err) {
      logLine("[CAMERA] Sample stream encoding failed: " + part.err.message());
      co_return;
    }
    // Every client is sent the same shared bytes, without a copy.
    bool sent = co_await w.send(part.value);
    if (!sent) co_return;
    bool ticked = co_await ticker.waitForTick();
    if (!ticked) co_return;
  }
}

}  // namespace velmora
