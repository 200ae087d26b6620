// AES-GCM and random bytes through Windows CNG (BCrypt).
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/crypto.hpp"

namespace velmora::platform {
namespace {

constexpr NTSTATUS statusAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002L);

bool succeeded(NTSTATUS status) { return status >= 0; }

Error cngError(const char* call, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return Error(std::string("aes-gcm: ") + call + " failed with status " + code);
}

// The AES provider in GCM mode, opened once and shared by all threads.
struct GcmProvider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Error err;
};

const GcmProvider& gcmProvider() {
  static const GcmProvider provider = [] {
    GcmProvider p;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&p.handle, BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (!succeeded(status)) {
      p.err = cngError("BCryptOpenAlgorithmProvider", status);
      return p;
    }
    status =
        BCryptSetProperty(p.handle, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                          sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    if (!succeeded(status)) p.err = cngError("BCryptSetProperty", status);
    return p;
  }();
  return provider;
}

// A key handle that is destroyed with its owner.
class KeyHandle {
 public:
  ~KeyHandle() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  Error create(ByteView key) {
    const GcmProvider& provider = gcmProvider();
    if (provider.err) return provider.err;
    NTSTATUS status = BCryptGenerateSymmetricKey(provider.handle, &handle_, nullptr, 0,
                                                 const_cast<PUCHAR>(key.data()),
                                                 static_cast<ULONG>(key.size()), 0);
    if (!succeeded(status)) return cngError("BCryptGenerateSymmetricKey", status);
    return {};
  }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

PUCHAR bytes(ByteView data) { return const_cast<PUCHAR>(data.data()); }

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(ByteView nonce, ByteView aad, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : bytes(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(gcmTagSize);
  return info;
}

bool fitsUlong(ByteView data) { return data.size() <= ULONG_MAX; }

}  // namespace

Error randomBytes(std::span<std::uint8_t> out) {
  if (out.size() > ULONG_MAX) return Error("random: request too large");
  NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!succeeded(status)) return Error("random: BCryptGenRandom failed");
  return {};
}

Result<Bytes> aesGcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
  if (!fitsUlong(plaintext) || !fitsUlong(aad)) return {{}, Error("aes-gcm: message too large")};
  KeyHandle handle;
  if (Error err = handle.create(key)) return {{}, err};
  Bytes out(plaintext.size() + gcmTagSize);
  auto info = modeInfo(nonce, aad, out.data() + plaintext.size());
  ULONG written = 0;
  NTSTATUS status = BCryptEncrypt(handle.get(), plaintext.empty() ? nullptr : bytes(plaintext),
                                  static_cast<ULONG>(plaintext.size()), &info, nullptr, 0,
                                  plaintext.empty() ? nullptr : out.data(),
                                  static_cast<ULONG>(plaintext.size()), &written, 0);
  if (!succeeded(status)) return {{}, cngError("BCryptEncrypt", status)};
  return {std::move(out), {}};
}

Result<Bytes> aesGcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
  if (!fitsUlong(sealed) || !fitsUlong(aad)) return {{}, Error(gcmAuthenticationFailed)};
  KeyHandle handle;
  if (Error err = handle.create(key)) return {{}, err};
  ByteView ciphertext = sealed.first(sealed.size() - gcmTagSize);
  Bytes tag(sealed.end() - gcmTagSize, sealed.end());
  Bytes out(ciphertext.size());
  auto info = modeInfo(nonce, aad, tag.data());
  ULONG written = 0;
  NTSTATUS status = BCryptDecrypt(handle.get(), ciphertext.empty() ? nullptr : bytes(ciphertext),
                                  static_cast<ULONG>(ciphertext.size()), &info, nullptr, 0,
                                  out.empty() ? nullptr : out.data(),
                                  static_cast<ULONG>(out.size()), &written, 0);
  if (status == statusAuthTagMismatch) return {{}, Error(gcmAuthenticationFailed)};
  if (!succeeded(status)) return {{}, cngError("BCryptDecrypt", status)};
  return {std::move(out), {}};
}

}  // namespace velmora::platform
