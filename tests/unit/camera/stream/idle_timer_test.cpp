#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera/stream/stream_context.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(IdleTimer, FiresOnceAfterTheTimeoutWithoutSignsOfLife) {
  std::atomic<int> fired{0};
  IdleTimer timer(100ms, [&] { ++fired; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fired, 0);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(fired, 1);
}

TEST(IdleTimer, RearmingPushesTheDeadlineBack) {
  std::atomic<int> fired{0};
  IdleTimer timer(200ms, [&] { ++fired; });
  // Re-armed for 1 s, four times the timeout, the timer stays quiet...
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(50ms);
    timer.rearm();
  }
  EXPECT_EQ(fired, 0);
  // ...and fires once the re-arming stops.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(fired, 1);
}

TEST(IdleTimer, StoppedTimersNeverFireAndOthersAreUnaffected) {
  std::atomic<int> stoppedFired{0}, otherFired{0};
  IdleTimer other(150ms, [&] { ++otherFired; });
  {
    IdleTimer stopped(100ms, [&] { ++stoppedFired; });
    stopped.stop();
  }
  IdleTimer destroyedEarly(100ms, [&] { ++stoppedFired; });
  destroyedEarly.stop();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(stoppedFired, 0);
  EXPECT_EQ(otherFired, 1);
}

TEST(IdleTimer, StopWaitsForARunningAction) {
  std::atomic<bool> inAction{false}, actionDone{false};
  IdleTimer timer(10ms, [&] {
    inAction = true;
    std::this_thread::sleep_for(200ms);
    actionDone = true;
  });
  while (!inAction) std::this_thread::sleep_for(1ms);
  timer.stop();
  EXPECT_TRUE(actionDone);
}

}  // namespace
}  // namespace velmora
