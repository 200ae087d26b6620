// Hex, as the camera key file holds the key.
#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace velmora {
namespace {

TEST(Hex, EncodesLowercaseHighHalfFirst) {
  EXPECT_EQ(encodeHex(Bytes{0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
  EXPECT_EQ(encodeHex(Bytes{}), "");
}

TEST(Hex, DecodesEitherCaseAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<Bytes> want;
  } cases[] = {
      {"", Bytes{}},           {"00ff", Bytes{0x00, 0xff}}, {"A5fF", Bytes{0xa5, 0xff}},
      {"abc", std::nullopt},    // odd count
      {"0g", std::nullopt},     // not a digit
      {"00 11", std::nullopt},  // inner blank
      {" 0011", std::nullopt},  // blanks are the caller's business
      {"0x11", std::nullopt},   // no prefix
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHex(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmora
