#include "camera_codes/camera_key.hpp"

#include <filesystem>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "core/logger.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace velmora {
namespace {

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  return ec ? std::string() : platform::pathToUtf8(abs.lexically_normal());
}

Result<Bytes> createCameraKey(const std::string& path, const platform::RandomSource& random) {
  Bytes key(cameraKeySize);
  if (Error err = random(key)) return {{}, Error::wrap("cannot create camera key: ", err)};
  if (Error err = platform::writeOwnerOnlyFile(path, encodeHex(key) + "\n"))
    return {{}, Error::wrap("cannot save camera key to " + path + ": ", err)};
  logLine("[CAMERA] Created camera key " + absolutePath(path) +
          ". Back it up: camera codes stop working without it.");
  return {std::move(key), {}};
}

}  // namespace

std::string cameraKeyPath() {
  std::string path = trimSpace(platform::environmentVariable("CAMERA_KEY_FILE"));
  return path.empty() ? "camera.key" : path;
}

std::string pathBesideCameraKey(const std::string& fileName) {
  std::filesystem::path folder = platform::pathFromUtf8(cameraKeyPath()).parent_path();
  return platform::pathToUtf8((folder / platform::pathFromUtf8(fileName)).lexically_normal());
}

Result<Bytes> readOrCreateCameraKey(const std::string& path) {
  return readOrCreateCameraKey(path, platform::randomBytes);
}

Result<Bytes> readOrCreateCameraKey(const std::string& path, const platform::RandomSource& random) {
  platform::FileContents file = platform::readWholeFile(path);
  if (file.notFound) return createCameraKey(path, random);
  if (file.err) return {{}, Error::wrap("cannot read camera key " + path + ": ", file.err)};
  auto key = decodeHex(trimSpace(file.data));
  if (!key || key->size() != cameraKeySize)
    return {
        {},
        Error(path + " is not a valid camera key; delete it to create a new one (existing camera "
                     "codes will stop working)")};
  return {std::move(*key), {}};
}

const Result<Bytes>& cameraKey::get(const std::function<Result<Bytes>()>& load) {
  std::call_once(once_, [&] { outcome_ = load(); });
  return outcome_;
}

const Result<Bytes>& loadCameraKey() {
  static cameraKey cache;
  return cache.get([] { return readOrCreateCameraKey(cameraKeyPath()); });
}

}  // namespace velmora
