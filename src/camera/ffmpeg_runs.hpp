// How many camera ffmpeg runs the service has started since its start, and
// how many of them failed: could not be started, or ended in an error that
// a client was answered (a snapshot with no picture, a live stream that
// ended under its viewers). Runs that the service ended itself (the last
// viewer left, a client went away, the service stops) are not failures.
// Thread-safe.
#pragma once

#include <cstdint>

namespace velmora {

struct FfmpegRunCounts {
  std::uint64_t started = 0;
  std::uint64_t failed = 0;
};

void countFfmpegStart();
void countFfmpegFailure();
FfmpegRunCounts ffmpegRunCounts();

}  // namespace velmora
