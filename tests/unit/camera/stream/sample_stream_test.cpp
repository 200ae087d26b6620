#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "camera/stream/sample_stream.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr RgbaColor white{255, 255, 255, 255};

bool sameColor(RgbaColor a, RgbaColor b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(SampleStreamFrame, SquareStepsEightPixelsAndWrapsAfter35Frames) {
  struct Case {
    std::uint64_t frame;
    int x;
  };
  for (Case c : {Case{0, 0}, Case{1, 8}, Case{34, 272}, Case{35, 0}, Case{36, 8}, Case{70, 0}}) {
    RgbaPicture p = drawSampleFrame(c.frame);
    ASSERT_EQ(p.width(), 320);
    ASSERT_EQ(p.height(), 240);
    // The square covers columns x..x+39 and rows 100..139; around it the blue.
    EXPECT_TRUE(sameColor(p.at(c.x, 100), white)) << c.frame;
    EXPECT_TRUE(sameColor(p.at(c.x + 39, 139), white)) << c.frame;
    EXPECT_TRUE(sameColor(p.at(c.x, 99), sampleColor)) << c.frame;
    EXPECT_TRUE(sameColor(p.at(c.x + 39, 140), sampleColor)) << c.frame;
    if (c.x > 0) {
      EXPECT_TRUE(sameColor(p.at(c.x - 1, 120), sampleColor)) << c.frame;
    }
    if (c.x + 40 < 320) {
      EXPECT_TRUE(sameColor(p.at(c.x + 40, 120), sampleColor)) << c.frame;
    }
  }
}

TEST(SampleStreamPart, IsTheFreshlyEncodedFrameWithItsExactLength) {
  for (std::uint64_t frame : {0, 1, 34, 35}) {
    const auto& part = sampleStreamPart(frame);
    ASSERT_FALSE(part.err);
    auto jpeg = encodeJpeg(drawSampleFrame(frame), 80);
    ASSERT_FALSE(jpeg.err);
    EXPECT_EQ(part.value, "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              std::to_string(jpeg.value.size()) + "\r\n\r\n" + jpeg.value + "\r\n");
  }
  EXPECT_NE(sampleStreamPart(0).value, sampleStreamPart(1).value);
}

TEST(StreamTicker, MissedTicksMergeIntoOne) {
  auto now = StreamTicker::Clock::now();
  // Five ticks (at 100..500 ms) fell due while the caller was busy.
  StreamTicker ticker(100ms, now - 550ms);
  auto t0 = StreamTicker::Clock::now();
  ASSERT_TRUE(testing::runTask(ticker.waitForTick()));
  EXPECT_LT(StreamTicker::Clock::now() - t0, 20ms);
  // The next one is the tick at 600 ms, not one of the missed ones.
  ASSERT_TRUE(testing::runTask(ticker.waitForTick()));
  auto waited = StreamTicker::Clock::now() - t0;
  EXPECT_GE(waited, 40ms);
  EXPECT_LT(waited, 150ms);
}

TEST(StreamTicker, StopsWaitingWhenCancelled) {
  StreamTicker ticker(10s);
  auto t0 = StreamTicker::Clock::now();
  // The client goes after 50 ms.
  EXPECT_FALSE(testing::runTaskCancelledAfter(ticker.waitForTick(), 50ms));
  EXPECT_LT(StreamTicker::Clock::now() - t0, 1s);
}

}  // namespace
}  // namespace velmora
