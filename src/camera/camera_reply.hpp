// Replies and log pieces that the camera endpoints share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"
#include "core/http.hpp"

namespace velmora {

// The status of the capture error that `err` is or wraps, else `fallback`.
int cameraErrorStatus(const Error& err, int fallback);

// A plain-text error reply with cameraErrorStatus(err, fallback).
void writeCameraError(ResponseWriter& w, const Error& err, int fallback);

// The start of the endpoints that take their camera from the request
// (snapshot and stream): the camera request gate, then the request's camera
// settings (cameraRequestConfig). When there is no camera to go on with,
// the reply has been sent: the gate's, or the settings error with its
// status (400 unless it carries one).
std::optional<cameraConfig> requestedCamera(ResponseWriter& w, const Request& r);

// 200 with the picture: image/jpeg, no-store.
void writeJpegReply(ResponseWriter& w, std::string_view jpeg);

// The time since `start`, rounded to the millisecond: "1.234s", "850ms".
std::string elapsedSince(std::chrono::steady_clock::time_point start);

}  // namespace velmora
