// Camera codes: the fixed format, round trips, and every way a code can
// fail to open.
#include <gtest/gtest.h>

#include "camera_codes/base64url.hpp"
#include "camera_codes/camera_code.hpp"

namespace velmora {
namespace {

Bytes sequenceKey(std::uint8_t first) {
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

const Bytes key = sequenceKey(0);

// Stands in for the random source: 0, 1, 2, ... and counts the draws.
struct CountingSource {
  int draws = 0;
  Error operator()(std::span<std::uint8_t> out) {
    ++draws;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return {};
  }
};

std::string seal(std::string_view host, std::string_view user, std::string_view pass) {
  auto [code, err] =
      encryptCameraCredentials(key, {std::string(host), std::string(user), std::string(pass), ""});
  EXPECT_FALSE(err) << err.message();
  return code;
}

// The payload bytes of a code, for tampering.
Bytes payload(const std::string& code) { return decodeBase64Url(code.substr(4)).value(); }
std::string codeOf(const Bytes& bytes) { return "enc:" + encodeBase64Url(bytes); }

TEST(CameraCode, HasTheFixedFormat) {
  // Computed independently with another AES-GCM implementation. A change
  // here means codes already in use stop opening.
  CountingSource source;
  auto [code, err] = encryptCameraCredentials(
      key, {"192.168.1.20:554", "admin", "p@ss|w\xC3\xB6rd", ""}, std::ref(source));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(
      code,
      "enc:AAECAwQFBgcICQoLdjvkNfTT-jW8b6W7i9xNWf-341mZFSMMeBSW-WqqtsBlRvVayfL_Q5Zb-nZ763dEGQ");
  EXPECT_EQ(source.draws, 1);
}

TEST(CameraCode, OpensToExactlyWhatWasSealed) {
  struct Case {
    const char* host;
    const char* user;
    const char* pass;
  } cases[] = {
      {"192.168.1.20:554", "admin", "secret"},
      {"[fe80::1]:554", "admin", "a|b||c|"},
      {"camera.local:8554", " admin ", "  two blanks  "},
      {"10.0.0.7:554", "K\xC3\xA4mera", "\xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91"},
      {"10.0.0.7:554", "admin", ""},
  };
  for (const auto& c : cases) {
    std::string code = seal(c.host, c.user, c.pass);
    EXPECT_EQ(code.rfind("enc:", 0), 0u);
    EXPECT_EQ(code.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 4),
              std::string::npos);
    auto [opened, err] = decryptCameraCredentials(key, code);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(opened.host, c.host);
    EXPECT_EQ(opened.user, c.user);
    EXPECT_EQ(opened.pass, c.pass);
  }
}

TEST(CameraCode, SameLoginGivesDifferentCodesThatBothOpen) {
  std::string a = seal("192.168.1.20:554", "admin", "secret");
  std::string b = seal("192.168.1.20:554", "admin", "secret");
  EXPECT_NE(a, b);
  EXPECT_EQ(decryptCameraCredentials(key, a).value.pass, "secret");
  EXPECT_EQ(decryptCameraCredentials(key, b).value.pass, "secret");
}

TEST(CameraCode, OpensWithWhiteSpaceAroundAndLineBreaksInside) {
  std::string code = seal("192.168.1.20:554", "admin", "secret");
  std::string broken = code.substr(0, 20) + "\r\n" + code.substr(20);
  for (const std::string& text : {" \t" + code + "\r\n", "\n" + code, broken}) {
    auto [opened, err] = decryptCameraCredentials(key, text);
    EXPECT_FALSE(err) << text << ": " << err.message();
    EXPECT_EQ(opened.user, "admin");
  }
}

TEST(CameraCode, NeedsTheExactPrefix) {
  std::string code = seal("192.168.1.20:554", "admin", "secret");
  for (const std::string& text : {"ENC:" + code.substr(4), "Enc:" + code.substr(4),
                                  "enc" + code.substr(4), code.substr(4), std::string()}) {
    auto err = decryptCameraCredentials(key, text).err;
    EXPECT_EQ(err.message(), "camera code must start with enc:") << text;
    EXPECT_FALSE(err.is(errCameraTokenKey));
  }
}

TEST(CameraCode, AnythingElseThatDoesNotOpenIsTheSharedError) {
  std::string code = seal("192.168.1.20:554", "admin", "secret");
  Bytes bytes = payload(code);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"enc: alone", "enc:"},
      {"one character", "enc:A"},
      {"15 characters", "enc:" + code.substr(4, 15)},
      {"padding", code + "="},
      {"double padding", code + "=="},
      {"standard alphabet", "enc:" + std::string(40, '+')},
      {"inner blank", code.substr(0, 10) + " " + code.substr(10)},
      {"missing last byte", codeOf(Bytes(bytes.begin(), bytes.end() - 1))},
      {"extra byte", codeOf([&] {
         auto b = bytes;
         b.push_back(0);
         return b;
       }())},
      {"nonce only", codeOf(Bytes(bytes.begin(), bytes.begin() + 12))},
      {"nonce and short tag", codeOf(Bytes(bytes.begin(), bytes.begin() + 27))},
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    Bytes changed = bytes;
    changed[i] ^= 0x20;
    cases.emplace_back("changed byte " + std::to_string(i), codeOf(changed));
  }
  for (const auto& [name, text] : cases) {
    auto err = decryptCameraCredentials(key, text).err;
    EXPECT_TRUE(err.is(errCameraTokenKey)) << name << ": " << err.message();
    EXPECT_EQ(err.message(),
              "this camera code was created by a different Velmora or is damaged; create a new "
              "one at /camera/encrypt on this PC")
        << name;
  }
  EXPECT_TRUE(decryptCameraCredentials(sequenceKey(1), code).err.is(errCameraTokenKey));
}

TEST(CameraCode, OpensOnlyThreeFieldsUnderItsOwnLabel) {
  auto gcm = newCameraGcm(key).value;
  Bytes nonce(12, 9);
  auto sealWith = [&](std::string_view plain, std::string_view label) {
    auto sealed =
        gcm.seal(nonce, ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()),
                 ByteView(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
    Bytes all = nonce;
    all.insert(all.end(), sealed.value.begin(), sealed.value.end());
    return codeOf(all);
  };
  EXPECT_EQ(decryptCameraCredentials(key, sealWith("h:554|u|p", "velmora-camera-v1.0")).value.pass,
            "p");
  EXPECT_TRUE(decryptCameraCredentials(key, sealWith("h:554|u|p", "velmora-camera-v1.1"))
                  .err.is(errCameraTokenKey));
  for (const char* plain : {"h:554|u", "h:554", ""})
    EXPECT_TRUE(decryptCameraCredentials(key, sealWith(plain, "velmora-camera-v1.0"))
                    .err.is(errCameraTokenKey))
        << plain;
}

TEST(CameraCode, RefusesASeparatorInTheUserBeforeDrawingRandomBytes) {
  CountingSource source;
  auto [code, err] = encryptCameraCredentials(key, {"", "ad|min", "p", ""}, std::ref(source));
  EXPECT_EQ(err.message(), "the camera username cannot contain |");
  EXPECT_EQ(source.draws, 0);
  EXPECT_TRUE(code.empty());
}

TEST(CameraCode, PassesOnRandomAndCipherErrors) {
  Error cause("no entropy");
  auto failing = [&](std::span<std::uint8_t>) { return cause; };
  EXPECT_TRUE(encryptCameraCredentials(key, {"h:554", "u", "p", ""}, failing).err.is(cause));

  Bytes shortKey(31, 1);
  EXPECT_EQ(encryptCameraCredentials(shortKey, {"h:554", "u", "p", ""}).err.message(),
            "aes: invalid key size 31");
  std::string code = seal("h:554", "u", "p");
  auto err = decryptCameraCredentials(shortKey, code).err;
  EXPECT_EQ(err.message(), "aes: invalid key size 31");
  EXPECT_FALSE(err.is(errCameraTokenKey));
}

}  // namespace
}  // namespace velmora
