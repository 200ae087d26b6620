#include "camera/camera_check.hpp"

#include <thread>

#include "base/cancel.hpp"
#include "camera/camera_settings.hpp"
#include "camera/snapshot_capture.hpp"
#include "core/logger.hpp"

namespace velmora {

void startCameraCheck() { std::thread(runCameraCheck, cameraConfigPath()).detach(); }

void runCameraCheck(const std::string& path) {
  auto [config, err] = loadCameraConfig(path);
  if (err.is(errCameraConfigMissing)) {
    logLine("[CAMERA] No " + path + "; skipping startup camera check. Velmora will start.");
    return;
  }
  if (err) {
    logLine("[CAMERA] Startup camera check skipped: " + err.message() + ". Velmora will start.");
    return;
  }
  logLine("[CAMERA] Startup check connecting to " + config.host + "/" + config.stream);
  const CancelToken neverCancelled;
  auto [picture, captureErr] = captureSnapshot(neverCancelled, config);
  if (captureErr) {
    logLine("[CAMERA] Startup check failed for " + config.host + ": " + captureErr.message() +
            ". Scale endpoints are unaffected.");
    return;
  }
  logLine("[CAMERA] Startup check ok: " + config.host + " returned " +
          std::to_string(picture.size()) + " bytes");
}

}  // namespace velmora
