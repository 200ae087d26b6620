#include "camera/snapshot_capture.hpp"

#include <vector>

#include "base/text.hpp"
#include "camera/camera_url.hpp"
#include "camera/ffmpeg_path.hpp"
#include "camera/ffmpeg_runs.hpp"
#include "camera/process_limit.hpp"
#include "platform/process.hpp"

namespace velmora {

namespace {

std::vector<std::string> snapshotArguments(const std::string& url) {
  std::vector<std::string> args = ffmpegCameraInput(url);
  args.insert(args.end(),
              {"-frames:v", "1", "-q:v", "2", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"});
  return args;
}

}  // namespace

Task<Result<std::string>> captureSnapshot(const cameraConfig& camera,
                                          std::chrono::milliseconds timeout) {
  auto ffmpeg = ffmpegPath();
  if (ffmpeg.err) co_return Result<std::string>{{}, Error::withStatus(500, ffmpeg.err.message())};
  auto place = cameraProcessLimit().take();
  if (!place) co_return Result<std::string>{{}, errTooManyCameraRequests};

  countFfmpegStart();
  auto run = co_await platform::runCollected(ffmpeg.value,
                                                    snapshotArguments(cameraUrl(camera)), timeout);
  const std::string& host = camera.host;
  if (!run.cancelled && (run.timedOut || run.err || run.output.empty())) countFfmpegFailure();

  if (run.timedOut) {
    co_return Result<std::string>{
        {},
        Error::withStatus(
            504, "camera at " + host + " did not answer within " + formatDuration(timeout))};
  }
  if (run.err) {
    std::string detail = redactCredentials(trimSpace(run.errorOutput), camera);
    if (detail.empty()) detail = run.err.message();
    co_return Result<std::string>{
        {}, Error::withStatus(502, "camera capture from " + host + " failed: " + detail)};
  }
  if (run.output.empty()) {
    co_return Result<std::string>{
        {}, Error::withStatus(502, "camera at " + host + " returned no image")};
  }
  co_return Result<std::string>{std::move(run.output), {}};
}

}  // namespace velmora
