// URL-safe Base64, as a camera code carries its payload.
#include <gtest/gtest.h>

#include "camera_codes/base64url.hpp"

namespace velmora {
namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64Url, EncodesRfc4648VectorsWithoutPadding) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},           {"f", "Zg"},          {"fo", "Zm8"},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64Url(bytes(c.plain)), c.encoded);
    EXPECT_EQ(decodeBase64Url(c.encoded), bytes(c.plain)) << c.encoded;
  }
  // The URL-safe alphabet: 62 and 63 are "-" and "_".
  EXPECT_EQ(encodeBase64Url(Bytes{0xfb, 0xff}), "-_8");
}

TEST(Base64Url, DecodesStrictly) {
  struct Case {
    const char* text;
    std::optional<Bytes> want;
  } cases[] = {
      {"Zm9v\r\nYmFy", bytes("foobar")},  // CR and LF skipped
      {"\nZm\r9v\n", bytes("foo")},
      {"-_8", Bytes{0xfb, 0xff}},
      {"Zg==", std::nullopt},  // padding refused
      {"Zm9=", std::nullopt},
      {"Zm9v+/", std::nullopt},  // standard alphabet refused
      {"Zm 9v", std::nullopt},   // blank refused
      {"Zm9\tv", std::nullopt},  // tab refused
      {"Zm9vY", std::nullopt},   // lone last character
      {"Z", std::nullopt},
      {"Zh", bytes("f")},  // unused low bits ignored
      {"Zm9", bytes("fo")},
      {"Zm_", bytes("fo")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64Url(c.text), c.want) << c.text;
}

TEST(Base64Url, RoundTripsEveryLengthAndByte) {
  Bytes data;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(decodeBase64Url(encodeBase64Url(data)), data) << data.size();
    data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  }
}

}  // namespace
}  // namespace velmora
