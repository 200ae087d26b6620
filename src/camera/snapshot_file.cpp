#include "camera/snapshot_file.hpp"

#include <filesystem>
#include <system_error>

#include "camera_codes/camera_key.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace velmora {

std::string cameraSnapshotPath() { return pathBesideCameraKey("camera-snapshot.jpg"); }

Result<std::string> writeCameraSnapshot(std::string_view frame) {
  std::string path = cameraSnapshotPath();
  if (Error err = platform::writeFileWithMode(path, frame, 0644)) return {{}, err};
  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  if (ec) return {path, {}};
  return {platform::pathToUtf8(absolute), {}};
}

}  // namespace velmora
