// The single-picture camera endpoints: /camera/snapshot (the camera a
// request names), /camera/test (the camera in camera.json, also saved to
// camera-snapshot.jpg) and /camera/sample (a fixed synthetic picture).
#pragma once

#include "core/http.hpp"

namespace velmora {

Task<void> cameraSnapshotHandler(ResponseWriter& w, const Request& r);
Task<void> cameraTestHandler(ResponseWriter& w, const Request& r);
Task<void> cameraSampleHandler(ResponseWriter& w, const Request& r);

}  // namespace velmora
