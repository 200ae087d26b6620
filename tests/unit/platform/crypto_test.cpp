// The platform's AES-GCM and random source, checked against the published
// GCM test vectors so that Linux (OpenSSL) and Windows (CNG) agree.
#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "platform/crypto.hpp"

namespace velmora {
namespace {

Bytes hex(std::string_view text) { return decodeHex(text).value(); }

struct Vector {
  const char* name;
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* aad;
  const char* sealed;  // ciphertext and tag
};

// Test cases 1, 4 and 16 of the GCM specification (McGrew and Viega).
const Vector vectors[] = {
    {"aes128-empty", "00000000000000000000000000000000", "000000000000000000000000", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"aes128-aad", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5a"
     "ac84aa051ba30b396a0aac973d58e0915bc94fbc3221a5db94fae95ae7121a47"},
    {"aes256-aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
     "56828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, SealsAndOpensPublishedVectors) {
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    auto [gcm, err] = platform::AesGcm::create(hex(v.key));
    ASSERT_FALSE(err) << err.message();
    auto sealed = gcm.seal(hex(v.nonce), hex(v.plaintext), hex(v.aad));
    ASSERT_FALSE(sealed.err) << sealed.err.message();
    EXPECT_EQ(encodeHex(sealed.value), v.sealed);
    auto opened = gcm.open(hex(v.nonce), hex(v.sealed), hex(v.aad));
    ASSERT_FALSE(opened.err) << opened.err.message();
    EXPECT_EQ(encodeHex(opened.value), v.plaintext);
  }
}

TEST(AesGcm, RefusesAnyChangeToWhatWasSealed) {
  const Vector& v = vectors[2];
  auto gcm = platform::AesGcm::create(hex(v.key)).value;
  Bytes sealed = hex(v.sealed), nonce = hex(v.nonce), aad = hex(v.aad);
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_TRUE(gcm.open(nonce, changed, aad).err) << "byte " << i;
  }
  nonce[0] ^= 0x80;
  EXPECT_TRUE(gcm.open(nonce, sealed, aad).err);
  EXPECT_TRUE(gcm.open(hex(v.nonce), sealed, Bytes{}).err);
  auto err = gcm.open(hex(v.nonce), ByteView(sealed).first(15), aad).err;
  EXPECT_EQ(err.message(), platform::gcmAuthenticationFailed);
}

TEST(AesGcm, AcceptsOnlyAesKeySizes) {
  for (std::size_t size : {0, 1, 15, 17, 31, 33, 64}) {
    auto [gcm, err] = platform::AesGcm::create(Bytes(size, 7));
    EXPECT_EQ(err.message(), "aes: invalid key size " + std::to_string(size));
  }
  for (std::size_t size : {16, 24, 32}) EXPECT_FALSE(platform::AesGcm::create(Bytes(size, 7)).err);
}

TEST(RandomBytes, FillsTheWholeBufferDifferentlyEachTime) {
  Bytes a(32), b(32);
  ASSERT_FALSE(platform::randomBytes(a));
  ASSERT_FALSE(platform::randomBytes(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(32));
}

}  // namespace
}  // namespace velmora
