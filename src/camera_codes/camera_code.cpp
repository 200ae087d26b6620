#include "camera_codes/camera_code.hpp"

#include "base/text.hpp"
#include "camera_codes/base64url.hpp"

namespace velmora {
namespace {

// Additional data of every code: names the product and the format version.
// Codes sealed under any other label do not open. Never change it.
constexpr std::string_view codeLabel = "velmora-camera-v1.0";
static_assert(codeLabel.size() == 19);

ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

const Error errCameraTokenKey(
    "this camera code was created by a different Velmora or is damaged; create a new one at "
    "/camera/encrypt on this PC");

Result<platform::AesGcm> newCameraGcm(ByteView key) { return platform::AesGcm::create(key); }

Result<std::string> encryptCameraCredentials(ByteView key, const cameraConfig& camera) {
  return encryptCameraCredentials(key, camera, platform::randomBytes);
}

Result<std::string> encryptCameraCredentials(ByteView key, const cameraConfig& camera,
                                             const platform::RandomSource& random) {
  if (camera.user.find('|') != std::string::npos)
    return {{}, Error("the camera username cannot contain |")};
  auto [gcm, gcmErr] = newCameraGcm(key);
  if (gcmErr) return {{}, gcmErr};
  Bytes nonce(platform::gcmNonceSize);
  if (Error err = random(nonce)) return {{}, err};
  std::string plaintext;
  plaintext.append(camera.host).append("|").append(camera.user).append("|").append(camera.pass);
  auto [sealed, sealErr] = gcm.seal(nonce, bytesOf(plaintext), bytesOf(codeLabel));
  if (sealErr) return {{}, sealErr};
  nonce.insert(nonce.end(), sealed.begin(), sealed.end());
  return {std::string(cameraCodePrefix) + encodeBase64Url(nonce), {}};
}

Result<cameraConfig> decryptCameraCredentials(ByteView key, std::string_view token) {
  std::string text = trimSpace(token);
  if (!std::string_view(text).starts_with(cameraCodePrefix))
    return {{}, Error("camera code must start with " + std::string(cameraCodePrefix))};
  auto data = decodeBase64Url(std::string_view(text).substr(cameraCodePrefix.size()));
  if (!data) return {{}, errCameraTokenKey};
  auto [gcm, gcmErr] = newCameraGcm(key);
  if (gcmErr) return {{}, gcmErr};
  if (data->size() < platform::gcmNonceSize) return {{}, errCameraTokenKey};
  ByteView all(*data);
  auto [plain, openErr] = gcm.open(all.first(platform::gcmNonceSize),
                                   all.subspan(platform::gcmNonceSize), bytesOf(codeLabel));
  if (openErr) return {{}, errCameraTokenKey};
  std::string_view fields(reinterpret_cast<const char*>(plain.data()), plain.size());
  std::size_t first = fields.find('|');
  if (first == std::string_view::npos) return {{}, errCameraTokenKey};
  std::size_t second = fields.find('|', first + 1);
  if (second == std::string_view::npos) return {{}, errCameraTokenKey};
  return {{std::string(fields.substr(0, first)),
           std::string(fields.substr(first + 1, second - first - 1)),
           std::string(fields.substr(second + 1)), ""},
          {}};
}

}  // namespace velmora
