// Camera codes: "enc:" and the unpadded URL-safe Base64 of nonce (12 bytes),
// AES-256-GCM ciphertext of "address|user|password", and tag (16 bytes).
// The code format is kept in users' administration apps, so it never
// changes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "camera_codes/camera_config.hpp"
#include "platform/crypto.hpp"

namespace velmora {

inline constexpr std::string_view cameraCodePrefix = "enc:";

// Every camera code that does not open (bad Base64, too short, another key,
// altered, or not three fields) gives this one value.
extern const Error errCameraTokenKey;

// AES-GCM with the given key; a key AES does not accept is the cipher's error.
Result<platform::AesGcm> newCameraGcm(ByteView key);

// Seals the camera's address (already normalised), user name and password;
// the stream is not part of a code. A user name with "|" is refused before
// anything else happens. Every call draws a fresh nonce, so the same login
// gives a different code each time.
Result<std::string> encryptCameraCredentials(ByteView key, const cameraConfig& camera);
Result<std::string> encryptCameraCredentials(ByteView key, const cameraConfig& camera,
                                             const platform::RandomSource& random);

// Opens a code (blanks around it allowed) into what was sealed, unchecked:
// address, user name and password, with no stream.
Result<cameraConfig> decryptCameraCredentials(ByteView key, std::string_view token);

}  // namespace velmora
