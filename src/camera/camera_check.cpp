#include "camera/camera_check.hpp"

#include "camera/camera_settings.hpp"
#include "camera/snapshot_capture.hpp"
#include "core/log_value.hpp"
#include "core/logger.hpp"
#include "platform/timer.hpp"

namespace velmora {

namespace {

// Captures once from the camera of `config` and logs how that went.
Task<void> captureOnce(cameraConfig config) {
  logLine("[CAMERA] Startup check connecting to " + config.host + "/" + config.stream);
  auto [picture, captureErr] = co_await captureSnapshot(config);
  bool stopping = co_await platform::cancelRequested();
  if (stopping) co_return;
  if (captureErr) {
    logLine("[CAMERA] Startup check failed for " + config.host + ": " +
            escapeLogLines(captureErr.message()) + ". Scale endpoints are unaffected.");
    co_return;
  }
  logLine("[CAMERA] Startup check ok: " + config.host + " returned " +
          std::to_string(picture.size()) + " bytes");
}

}  // namespace

std::function<Task<void>()> prepareCameraCheck(const std::string& path) {
  auto [config, err] = loadCameraConfig(path);
  if (err.is(errCameraConfigMissing)) {
    logLine("[CAMERA] No " + path + "; skipping startup camera check. Velmora will start.");
    return {};
  }
  if (err) {
    logLine("[CAMERA] Startup camera check skipped: " + err.message() + ". Velmora will start.");
    return {};
  }
  return [config = std::move(config)] { return captureOnce(config); };
}

Task<void> runCameraCheck(std::string path) {
  auto check = prepareCameraCheck(path);
  if (check) co_await check();
}

}  // namespace velmora
