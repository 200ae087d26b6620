#include "camera/camera_reply.hpp"

#include "base/text.hpp"
#include "camera/camera_gate.hpp"
#include "camera/camera_settings.hpp"
#include "camera/snapshot_capture.hpp"

namespace velmora {

int cameraErrorStatus(const Error& err, int fallback) {
  std::optional<captureError> capture = err.statusReply();
  return capture ? capture->status : fallback;
}

void writeCameraError(ResponseWriter& w, const Error& err, int fallback) {
  writeTextError(w, cameraErrorStatus(err, fallback), err.message());
}

std::optional<cameraConfig> requestedCamera(ResponseWriter& w, const Request& r) {
  if (!passCameraGate(w, r)) return std::nullopt;
  auto [config, err] = cameraRequestConfig(r);
  if (err) {
    writeCameraError(w, err, 400);
    return std::nullopt;
  }
  return config;
}

void writeJpegReply(ResponseWriter& w, std::string_view jpeg) {
  w.header().set("Content-Type", "image/jpeg");
  w.header().set("Cache-Control", "no-store");
  w.writeHeader(200);
  w.write(jpeg);
}

std::string elapsedSince(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return formatDuration(std::chrono::round<std::chrono::milliseconds>(elapsed));
}

}  // namespace velmora
