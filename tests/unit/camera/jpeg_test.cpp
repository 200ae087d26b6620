#include "camera/jpeg.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/jpeg_decode.hpp"

namespace velmora {
namespace {

using testing::decodeJpeg;

// JPEG is lossy: a flat area comes back within a few steps of its colour.
void expectNear(const testing::DecodedPicture& p, int x, int y, RgbaColor c) {
  const unsigned char* px = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
  EXPECT_LE(std::abs(px[0] - c.r), 4) << "red at " << x << "," << y;
  EXPECT_LE(std::abs(px[1] - c.g), 4) << "green at " << x << "," << y;
  EXPECT_LE(std::abs(px[2] - c.b), 4) << "blue at " << x << "," << y;
}

TEST(RgbaPicture, FillRectIsClippedToThePicture) {
  RgbaPicture picture(10, 8);
  picture.fillRect(0, 0, 10, 8, sampleColor);
  picture.fillRect(7, -3, 40, 5, RgbaColor{255, 255, 255, 255});
  EXPECT_EQ(picture.at(6, 0).r, sampleColor.r);
  EXPECT_EQ(picture.at(7, 0).r, 255);
  EXPECT_EQ(picture.at(9, 1).g, 255);
  EXPECT_EQ(picture.at(9, 2).b, sampleColor.b);
  picture.fillRect(-5, -5, 3, 3, RgbaColor{});  // wholly outside: nothing
  EXPECT_EQ(picture.at(0, 0).a, 255);
}

TEST(EncodeJpeg, GivesABaselineJpegOfThePicture) {
  RgbaPicture picture(sampleWidth, sampleHeight);
  picture.fillRect(0, 0, sampleWidth, sampleHeight, sampleColor);
  picture.fillRect(40, 100, 40, 40, RgbaColor{255, 255, 255, 255});
  auto jpeg = encodeJpeg(picture, sampleJpegQuality);
  ASSERT_FALSE(jpeg.err) << jpeg.err.message();
  ASSERT_GT(jpeg.value.size(), 4u);
  EXPECT_EQ(jpeg.value.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(jpeg.value.substr(jpeg.value.size() - 2), "\xff\xd9");
  // Baseline: a start-of-frame 0 marker, no progressive one.
  EXPECT_NE(jpeg.value.find("\xff\xc0"), std::string::npos);
  EXPECT_EQ(jpeg.value.find("\xff\xc2"), std::string::npos);

  auto decoded = decodeJpeg(jpeg.value);
  ASSERT_EQ(decoded.width, sampleWidth);
  ASSERT_EQ(decoded.height, sampleHeight);
  expectNear(decoded, 5, 5, sampleColor);
  expectNear(decoded, 300, 220, sampleColor);
  expectNear(decoded, 60, 120, RgbaColor{255, 255, 255, 255});
}

TEST(EncodeJpeg, EmptyPictureIsAnError) { EXPECT_TRUE(encodeJpeg(RgbaPicture(0, 0), 80).err); }

}  // namespace
}  // namespace velmora
