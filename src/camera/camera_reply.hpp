// Replies and log pieces that the camera endpoints share.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/http.hpp"

namespace velmora {

// The status of the capture error that `err` is or wraps, else `fallback`.
int cameraErrorStatus(const Error& err, int fallback);

// A plain-text error reply with cameraErrorStatus(err, fallback).
void writeCameraError(ResponseWriter& w, const Error& err, int fallback);

// 200 with the picture: image/jpeg, no-store.
void writeJpegReply(ResponseWriter& w, std::string_view jpeg);

// The time since `start`, rounded to the millisecond: "1.234s", "850ms".
std::string elapsedSince(std::chrono::steady_clock::time_point start);

}  // namespace velmora
