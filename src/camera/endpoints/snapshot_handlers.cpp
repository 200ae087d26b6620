#include "camera/endpoints/snapshot_handlers.hpp"

#include <chrono>

#include "camera/camera_gate.hpp"
#include "camera/camera_reply.hpp"
#include "camera/camera_settings.hpp"
#include "camera/sample_image.hpp"
#include "camera/snapshot_capture.hpp"
#include "camera/snapshot_file.hpp"
#include "camera/stream/camera_hub.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// The log texts of one endpoint: before the capture, and on its failure.
struct CaptureLines {
  const char* request;  // "[CAMERA] Snapshot request for "
  const char* failure;  // "[CAMERA] Capture from "
};

// Logs the request, takes the picture from the camera's live session if it
// has one, else captures from the camera and, on failure, logs it and
// answers the client. `start` is when the capture began.
Task<Result<std::string>> captureLogged(ResponseWriter& w, const Request& r,
                                        const cameraConfig& config, const CaptureLines& lines,
                                        Clock::time_point& start) {
  const std::string host = escapeLogValue(config.host);
  logLine(lines.request + host + "/" + config.stream + " from " + r.remoteAddr);
  start = Clock::now();
  SharedPart live = co_await livePicture(config);
  if (live) {
    logLine("[CAMERA] Picture of " + host + "/" + config.stream + " taken from the live stream");
    co_return Result<std::string>{std::string(live->body()), {}};
  }
  Result<std::string> picture = co_await captureSnapshot(config);
  if (picture.err) {
    logLine(lines.failure + host + " failed after " + elapsedSince(start) + ": " +
            escapeLogLines(picture.err.message()));
    writeCameraError(w, picture.err, 502);
  }
  co_return picture;
}

}  // namespace

Task<void> cameraSnapshotHandler(ResponseWriter& w, const Request& r) {
  auto config = requestedCamera(w, r);
  if (!config) co_return;
  Clock::time_point start;
  auto [picture, err] = co_await captureLogged(
      w, r, *config, {"[CAMERA] Snapshot request for ", "[CAMERA] Capture from "}, start);
  if (err) co_return;
  logLine("[CAMERA] Captured " + std::to_string(picture.size()) + " bytes from " +
          escapeLogValue(config->host) + " in " + elapsedSince(start));
  writeJpegReply(w, picture);
}

Task<void> cameraTestHandler(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) co_return;
  auto [config, configErr] = loadCameraConfig(cameraConfigPath());
  if (configErr.is(errCameraConfigMissing)) {
    writeTextError(w, 404,
                   "camera.json not found. Put it beside camera.key, then open this page again.");
    co_return;
  }
  if (configErr) {
    writeTextError(w, 400, configErr.message());
    co_return;
  }
  Clock::time_point start;
  auto [picture, err] = co_await captureLogged(
      w, r, config, {"[CAMERA] Test snapshot for ", "[CAMERA] Test snapshot from "}, start);
  if (err) co_return;
  const std::string size = std::to_string(picture.size());
  // One small local file: written here, as it takes no time worth a thread.
  auto [path, saveErr] = writeCameraSnapshot(picture);
  if (saveErr) {
    logLine("[CAMERA] Test snapshot captured " + size +
            " bytes but could not save: " + saveErr.message());
    writeTextError(w, 500, "captured the image but could not save it: " + saveErr.message());
    co_return;
  }
  logLine("[CAMERA] Test snapshot saved " + size + " bytes to " + path + " in " +
          elapsedSince(start));
  writeJpegReply(w, picture);
}

Task<void> cameraSampleHandler(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) co_return;
  const auto& sample = sampleJpeg();
  if (sample.err) {
    writeTextError(w, 500, sample.err.message());
    co_return;
  }
  logLine("[CAMERA] Sample image " + std::to_string(sample.value.size()) + " bytes for " +
          r.remoteAddr);
  writeJpegReply(w, sample.value);
}

}  // namespace velmora
