// /camera/stream: a camera's live picture as a Motion-JPEG stream. ffmpeg
// reads the camera's RTSP stream and writes a multipart JPEG body, which is
// relayed to the client byte for byte for as long as both stay.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "camera/snapshot_capture.hpp"
#include "camera/stream/stream_context.hpp"
#include "camera_codes/camera_config.hpp"
#include "core/http.hpp"

namespace velmora {

Task<void> cameraStreamHandler(ResponseWriter& w, const Request& r);

// What both live streams send: one endless multipart reply whose parts are
// JPEG frames, separated by the boundary "frame".
inline constexpr const char* streamBoundary = "frame";

// Content-Type multipart/x-mixed-replace with the boundary, Cache-Control
// no-store. Nothing is sent yet.
void setStreamReplyHeaders(Headers& headers);

// A prepared, not yet started, ffmpeg run.
struct StreamCommand {
  std::string program;
  std::vector<std::string> args;
};

// The ffmpeg arguments of a stream reading `cameraUrlText`.
std::vector<std::string> streamArguments(const std::string& cameraUrlText);

// Starts `cmd` (when the camera process gate lets it), relays its output to
// the client and reports its end (`camera` is the login to hide in what
// ffmpeg says, and names the host). The process and whatever it started are
// killed as soon as `ctx` ends (the client goes away, a write fails or
// makes no progress, or `idleTimeout` passes without output), and have
// ended and been reaped when this completes.
Task<void> serveCameraStream(ResponseWriter& w, const Request& r, const StreamCommand& cmd,
                             StreamContext& ctx, const cameraConfig& camera,
                             std::chrono::milliseconds idleTimeout = cameraCaptureTimeout);

}  // namespace velmora
