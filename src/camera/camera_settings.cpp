#include "camera/camera_settings.hpp"

#include "base/text.hpp"
#include "camera/camera_config_json.hpp"
#include "camera/camera_host.hpp"
#include "camera_codes/camera_code.hpp"
#include "camera_codes/camera_key.hpp"
#include "core/url.hpp"
#include "platform/files.hpp"

namespace velmora {
namespace {

bool isStreamName(const std::string& stream) { return stream == "stream1" || stream == "stream2"; }

}  // namespace

const Error errCameraConfigMissing("camera.json not found");

Result<cameraConfig> cameraRequestConfig(const Request& request) {
  return cameraRequestConfig(request, loadCameraKey);
}

Result<cameraConfig> cameraRequestConfig(const Request& request, const CameraKeySource& keySource) {
  QueryValues query = parseQuery(request.rawQuery);
  cameraConfig config{firstQueryValue(query, "host"), firstQueryValue(query, "user"),
                      firstQueryValue(query, "pass"), firstQueryValue(query, "stream")};
  std::string token = firstQueryValue(query, "token");
  if (!token.empty()) {
    const auto& key = keySource();
    if (key.err) return {{}, Error::withStatus(500, key.err.message())};
    // The code's login replaces the query's; the stream is still the query's.
    auto [login, err] = decryptCameraCredentials(key.value, token);
    if (err) return {{}, err};
    login.stream = std::move(config.stream);
    config = std::move(login);
  }
  auto [host, hostErr] = cameraHost(config.host);
  if (hostErr) return {{}, hostErr};
  config.host = host;
  if (config.user.empty() || config.pass.empty())
    return {{}, Error("user and pass are required (the camera account set in the Tapo app)")};
  if (config.stream.empty()) config.stream = "stream1";
  if (!isStreamName(config.stream)) return {{}, Error("stream must be stream1 or stream2")};
  return {std::move(config), {}};
}

std::string cameraConfigPath() { return pathBesideCameraKey("camera.json"); }

Result<cameraConfig> loadCameraConfig(const std::string& path) {
  platform::FileContents file = platform::readWholeFile(path);
  if (file.notFound) return {{}, errCameraConfigMissing};
  if (file.err) return {{}, file.err};
  auto [config, err] = decodeCameraJson(file.data);
  if (err) return {{}, Error::wrap("camera.json: ", err)};
  auto [host, hostErr] = cameraHost(config.host);
  if (hostErr) return {{}, Error::wrap("camera.json: ", hostErr)};
  config.host = host;
  config.user = trimSpace(config.user);
  if (config.user.empty() || config.pass.empty())
    return {{}, Error("camera.json: user and pass are required")};
  config.stream = trimSpace(config.stream);
  if (config.stream.empty()) config.stream = "stream1";
  if (!isStreamName(config.stream))
    return {{}, Error("camera.json: stream must be stream1 or stream2")};
  return {std::move(config), {}};
}

}  // namespace velmora
