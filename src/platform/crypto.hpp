// The system's cryptography: random bytes from its cryptographic source and
// AES in GCM mode (OpenSSL on Linux, CNG/BCrypt on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/bytes.hpp"
#include "base/error.hpp"

namespace velmora::platform {

// Fills `out` from the system's cryptographic random source.
Error randomBytes(std::span<std::uint8_t> out);

// Something that fills a buffer with random bytes: randomBytes above, or a
// stand-in in tests.
using RandomSource = std::function<Error(std::span<std::uint8_t>)>;

inline constexpr std::size_t gcmNonceSize = 12;
inline constexpr std::size_t gcmTagSize = 16;
// The error text of a sealed message that does not open.
inline constexpr const char* gcmAuthenticationFailed = "aes-gcm: message authentication failed";

// AES-GCM with the standard 12-byte nonce and 16-byte tag. The key length
// picks AES-128, AES-192 or AES-256.
class AesGcm {
 public:
  AesGcm() = default;  // unusable until made by create()

  // Fails for a key that is not 16, 24 or 32 bytes long.
  static Result<AesGcm> create(ByteView key);

  // The ciphertext of `plaintext` followed by the tag.
  Result<Bytes> seal(ByteView nonce, ByteView plaintext, ByteView additionalData) const;
  // The plaintext of `sealed` (ciphertext and tag), or an error when the tag
  // does not verify under this key, nonce and additional data.
  Result<Bytes> open(ByteView nonce, ByteView sealed, ByteView additionalData) const;

 private:
  explicit AesGcm(Bytes key) : key_(std::move(key)) {}
  Bytes key_;
};

// Implemented once per platform.
Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
Result<Bytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad);

}  // namespace velmora::platform
