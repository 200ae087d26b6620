// The camera key: 32 random bytes that only this PC holds, kept as 64 hex
// digits in a key file that is created on first need. Camera codes are
// sealed and opened with it.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "platform/crypto.hpp"

namespace velmora {

inline constexpr std::size_t cameraKeySize = 32;

// CAMERA_KEY_FILE (trimmed) when set, else "camera.key" in the working
// directory. Read afresh at every call.
std::string cameraKeyPath();

// The path of `fileName` in the key file's folder (camera.json and the test
// snapshot live beside the key).
std::string pathBesideCameraKey(const std::string& fileName);

// Reads the key file at `path`, or creates it with a new random key when it
// does not exist. A file that is there but unreadable or not a valid key is
// never touched.
Result<Bytes> readOrCreateCameraKey(const std::string& path);
Result<Bytes> readOrCreateCameraKey(const std::string& path, const platform::RandomSource& random);

// The outcome of loading the camera key, made once and then only read:
// concurrent first callers wait for the one load and all see its result.
class cameraKey {
 public:
  const Result<Bytes>& get(const std::function<Result<Bytes>()>& load);

 private:
  std::once_flag once_;
  Result<Bytes> outcome_;  // the key bytes, or the load error
};

// The process's camera key: the first call runs readOrCreateCameraKey on
// cameraKeyPath(); every later call returns that same outcome, good or bad,
// without touching the file system.
const Result<Bytes>& loadCameraKey();

// Where a camera-code feature gets its key: loadCameraKey, or a stand-in in tests.
using CameraKeySource = std::function<const Result<Bytes>&()>;

}  // namespace velmora
