#include "camera/ffmpeg_runs.hpp"

#include <atomic>

namespace velmora {
namespace {

std::atomic<std::uint64_t> started{0};
std::atomic<std::uint64_t> failed{0};

}  // namespace

void countFfmpegStart() { started.fetch_add(1, std::memory_order_relaxed); }

void countFfmpegFailure() { failed.fetch_add(1, std::memory_order_relaxed); }

FfmpegRunCounts ffmpegRunCounts() {
  return {started.load(std::memory_order_relaxed), failed.load(std::memory_order_relaxed)};
}

}  // namespace velmora
