// One still picture from an IP camera: ffmpeg reads the camera's RTSP
// stream over TCP and writes one frame as JPEG to its standard output.
#pragma once

#include <chrono>
#include <string>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"

namespace velmora {

// How long one capture may take; also a live stream's idle limit.
inline constexpr std::chrono::seconds cameraCaptureTimeout{20};

// The error of a camera operation: the HTTP status to answer with and the
// reply text. Camera code makes one with Error::withStatus and finds it,
// also when wrapped, with Error::statusReply.
using captureError = StatusReply;

// The JPEG bytes, or a capture error with the status to answer with: 500
// without ffmpeg, 504 when `timeout` ran out, 502 when ffmpeg failed (also
// when `parent` fired and it was killed) or gave no picture.
Result<std::string> captureSnapshot(const CancelToken& parent, const cameraConfig& camera,
                                    std::chrono::milliseconds timeout = cameraCaptureTimeout);

}  // namespace velmora
