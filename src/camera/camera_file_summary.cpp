#include "camera/camera_file_summary.hpp"

#include "base/text.hpp"
#include "camera/camera_config_json.hpp"
#include "camera/camera_settings.hpp"
#include "platform/files.hpp"

namespace velmora {
namespace {

// A host written as "user:pass@ip" is refused, and its error repeats it:
// the login part of it is hidden.
std::string withoutHostLogin(const std::string& error, const std::string& path) {
  platform::FileContents file = platform::readWholeFile(path);
  if (file.err) return error;
  auto decoded = decodeCameraJson(file.data);
  std::size_t at = decoded.value.host.rfind('@');
  if (decoded.err || at == std::string::npos) return error;
  std::string login = trimSpace(decoded.value.host.substr(0, at));
  // As the error quotes it: without the quotes around it.
  std::string quoted = quote(login);
  return replaceAll(error, quoted.substr(1, quoted.size() - 2), "xxxxx");
}

}  // namespace

CameraFileSummary summarizeCameraFile(const std::string& path) {
  CameraFileSummary summary;
  auto [camera, err] = loadCameraConfig(path);
  if (err.is(errCameraConfigMissing)) return summary;
  if (err) {
    summary.state = CameraFileSummary::State::invalid;
    summary.error = withoutHostLogin(err.message(), path);
    return summary;
  }
  summary.state = CameraFileSummary::State::valid;
  summary.host = camera.host;
  summary.stream = camera.stream;
  return summary;
}

}  // namespace velmora
