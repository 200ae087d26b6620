#include "platform/crypto.hpp"

#include <string>

namespace velmora::platform {
namespace {

Error checkKeyAndNonce(ByteView key, ByteView nonce) {
  if (key.empty()) return Error("aes-gcm: cipher has no key");
  if (nonce.size() != gcmNonceSize) return Error("aes-gcm: incorrect nonce length given to GCM");
  return {};
}

}  // namespace

Result<AesGcm> AesGcm::create(ByteView key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32)
    return {{}, Error("aes: invalid key size " + std::to_string(key.size()))};
  return {AesGcm(Bytes(key.begin(), key.end())), {}};
}

Result<Bytes> AesGcm::seal(ByteView nonce, ByteView plaintext, ByteView additionalData) const {
  if (Error err = checkKeyAndNonce(key_, nonce)) return {{}, err};
  return aesGcmSeal(key_, nonce, plaintext, additionalData);
}

Result<Bytes> AesGcm::open(ByteView nonce, ByteView sealed, ByteView additionalData) const {
  if (Error err = checkKeyAndNonce(key_, nonce)) return {{}, err};
  if (sealed.size() < gcmTagSize) return {{}, Error(gcmAuthenticationFailed)};
  return aesGcmOpen(key_, nonce, sealed, additionalData);
}

}  // namespace velmora::platform
