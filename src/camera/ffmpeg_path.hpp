// Finding the ffmpeg executable, afresh at every use, so one put in place
// while the service runs is used without a restart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmora {

// FFMPEG_PATH (trimmed, not checked) when set; else ffmpeg beside the
// service's executable; else ffmpeg on the search path (never the working
// directory). Otherwise "ffmpeg not found: put ffmpeg.exe next to the
// service, add it to PATH, or set FFMPEG_PATH" ("ffmpeg" off Windows).
Result<std::string> ffmpegPath();

// The same lookup with the FFMPEG_PATH value and the service's executable
// path given ("" when unknown).
Result<std::string> findFfmpeg(std::string_view configured, const std::string& serviceExecutable);

// The arguments that make ffmpeg read the first video track of a camera
// over RTSP (TCP), quietly; callers add the output arguments.
std::vector<std::string> ffmpegCameraInput(const std::string& cameraUrl);

}  // namespace velmora
