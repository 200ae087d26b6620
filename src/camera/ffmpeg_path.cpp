#include "camera/ffmpeg_path.hpp"

#include <filesystem>
#include <system_error>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "platform/utf8_path.hpp"

namespace velmora {

Result<std::string> ffmpegPath() {
  auto self = platform::executablePath();
  return findFfmpeg(platform::environmentVariable("FFMPEG_PATH"), self.err ? "" : self.value);
}

Result<std::string> findFfmpeg(std::string_view configured, const std::string& serviceExecutable) {
  std::string path = trimSpace(configured);
  if (!path.empty()) return {path, {}};

  const std::string name = platform::executableName("ffmpeg");
  if (!serviceExecutable.empty()) {
    auto beside =
        platform::pathFromUtf8(serviceExecutable).parent_path() / platform::pathFromUtf8(name);
    std::error_code ec;
    auto status = std::filesystem::status(beside, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      return {platform::pathToUtf8(beside), {}};
    }
  }

  auto found = platform::lookPath(name);
  if (!found.err) return found;
  return {{},
          Error("ffmpeg not found: put " + name +
                " next to the service, add it to PATH, or set FFMPEG_PATH")};
}

std::vector<std::string> ffmpegCameraInput(const std::string& cameraUrl) {
  return {"-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
          cameraUrl,      "-map",      "0:v:0"};
}

}  // namespace velmora
