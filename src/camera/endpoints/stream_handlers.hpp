// The live stream endpoints. /camera/stream: a camera's live picture as a
// Motion-JPEG stream. ffmpeg reads the camera's RTSP stream and writes a
// multipart JPEG body, whose parts are relayed to the client byte for byte
// for as long as both stay; all clients of one camera login share one
// ffmpeg (camera/stream/camera_hub). /camera/stream/sample: a synthetic
// live stream for testing without a camera (camera/stream/sample_stream).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "camera/snapshot_capture.hpp"
#include "camera/stream/live_session.hpp"
#include "camera_codes/camera_config.hpp"
#include "core/http.hpp"

namespace velmora {

Task<void> cameraStreamHandler(ResponseWriter& w, const Request& r);
Task<void> cameraSampleStreamHandler(ResponseWriter& w, const Request& r);

// The ffmpeg arguments of a stream reading `cameraUrlText`.
std::vector<std::string> streamArguments(const std::string& cameraUrlText);

// Joins the client to the live session of `camera`, or opens one that runs
// `cmd` (when the camera process limit lets it) with `idleTimeout`, relays
// the session's parts to the client and reports its end (`camera` is also
// the login to hide in what ffmpeg says, and names the host). The client
// leaves as soon as a write fails or the request is cancelled (the client
// went away, the server stops); when the last one leaves, ffmpeg and
// whatever it started are killed at once.
Task<void> serveCameraStream(ResponseWriter& w, StreamCommand cmd, const cameraConfig& camera,
                             std::chrono::milliseconds idleTimeout = cameraCaptureTimeout);

}  // namespace velmora
