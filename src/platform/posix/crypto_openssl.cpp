// AES-GCM and random bytes through OpenSSL's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/crypto.hpp"

namespace velmora::platform {
namespace {

struct FreeCipherContext {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, FreeCipherContext>;

// OpenSSL's text for the last error of this thread, behind our context.
Error opensslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(what + " failed");
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Error(what + ": " + text);
}

const EVP_CIPHER* gcmCipher(std::size_t keySize) {
  switch (keySize) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    default:
      return EVP_aes_256_gcm();
  }
}

bool fitsInt(ByteView data) { return data.size() <= static_cast<std::size_t>(INT_MAX); }

// A cipher context set up for one operation with key, nonce and the
// additional data already fed in.
Result<CipherContext> startGcm(bool encrypt, ByteView key, ByteView nonce, ByteView aad) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return {nullptr, opensslError("aes-gcm")};
  int len = 0;
  bool ok = EVP_CipherInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, nullptr, nullptr,
                              encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                                nullptr) == 1 &&
            EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) == 1 &&
            fitsInt(aad) &&
            (aad.empty() || EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(),
                                             static_cast<int>(aad.size())) == 1);
  if (!ok) return {nullptr, opensslError("aes-gcm")};
  return {std::move(ctx), {}};
}

// Runs `in` through the context into out[0..in.size()); true on success.
bool update(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
  if (in.empty()) return true;
  if (!fitsInt(in)) return false;
  int len = 0;
  return EVP_CipherUpdate(ctx, out, &len, in.data(), static_cast<int>(in.size())) == 1 &&
         static_cast<std::size_t>(len) == in.size();
}

}  // namespace

Error randomBytes(std::span<std::uint8_t> out) {
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return Error("random: request too large");
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) return opensslError("random");
  return {};
}

Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
  auto [ctx, err] = startGcm(true, key, nonce, aad);
  if (err) return {{}, err};
  Bytes out(plaintext.size() + gcmTagSize);
  int len = 0;
  if (!update(ctx.get(), plaintext, out.data()) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcmTagSize),
                          out.data() + plaintext.size()) != 1)
    return {{}, opensslError("aes-gcm")};
  return {std::move(out), {}};
}

Result<Bytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
  auto [ctx, err] = startGcm(false, key, nonce, aad);
  if (err) return {{}, err};
  ByteView ciphertext = sealed.first(sealed.size() - gcmTagSize);
  Bytes tag(sealed.end() - gcmTagSize, sealed.end());
  Bytes out(ciphertext.size());
  int len = 0;
  bool ok = update(ctx.get(), ciphertext, out.data()) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcmTagSize),
                                tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out.data() + ciphertext.size(), &len) == 1;
  ERR_clear_error();
  if (!ok) return {{}, Error(gcmAuthenticationFailed)};
  return {std::move(out), {}};
}

}  // namespace velmora::platform
