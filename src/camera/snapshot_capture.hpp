// One still picture from an IP camera: ffmpeg reads the camera's RTSP
// stream over TCP and writes one frame as JPEG to its standard output.
#pragma once

#include <chrono>
#include <string>

#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"
#include "platform/task.hpp"

namespace velmora {

// How long one capture may take; also a live stream's idle limit.
inline constexpr std::chrono::seconds cameraCaptureTimeout{20};

// The error of a camera operation: the HTTP status to answer with and the
// reply text. Camera code makes one with Error::withStatus and finds it,
// also when wrapped, with Error::statusReply.
using captureError = StatusReply;

// The JPEG bytes, or a capture error with the status to answer with: 500
// without ffmpeg, 503 when maxCameraProcesses ffmpeg already run, 504 when
// `timeout` ran out, 502 when ffmpeg failed (also when the awaiting
// coroutine was cancelled and it was killed) or gave no picture. ffmpeg has
// ended and been reaped when this completes.
Task<Result<std::string>> captureSnapshot(const cameraConfig& camera,
                                          std::chrono::milliseconds timeout = cameraCaptureTimeout);

}  // namespace velmora
