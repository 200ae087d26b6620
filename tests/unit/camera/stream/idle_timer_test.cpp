#include <gtest/gtest.h>

#include <chrono>

#include "camera/stream/idle_timer.hpp"
#include "platform/timer.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How an expired() wait ended, and when, counted from `armed` (a timer
// counts from when it is made). Each test makes its io_context before its
// timers, which must not outlive it. The upper bounds leave room for a
// loaded machine (tests run beside a compiler, under sanitizers, under
// wine): what they tell apart is a wait that ends in its time from one
// that ends much later or never.
struct ExpiredWait {
  bool fired = false;
  Clock::duration after{};
};

Task<void> watch(IdleTimer& timer, Clock::time_point armed, ExpiredWait& outcome) {
  outcome.fired = co_await timer.expired();
  outcome.after = Clock::now() - armed;
}

TEST(IdleTimer, FiresOnceAfterTheTimeoutWithoutSignsOfLife) {
  boost::asio::io_context io;
  auto armed = Clock::now();
  IdleTimer timer(100ms);
  ExpiredWait outcome;
  testing::runTask(io, watch(timer, armed, outcome));
  EXPECT_TRUE(outcome.fired);
  EXPECT_GE(outcome.after, 100ms);
  EXPECT_LT(outcome.after, 2s);
}

TEST(IdleTimer, RearmingPushesTheDeadlineBack) {
  boost::asio::io_context io;
  auto armed = Clock::now();
  IdleTimer timer(400ms);
  ExpiredWait outcome;
  // Re-armed every 50 ms for 1 s, more than twice the timeout, the timer
  // stays quiet and fires once the re-arming stops.
  auto rearm = [](IdleTimer& timer) -> Task<void> {
    for (int i = 0; i < 20; ++i) {
      co_await platform::sleepFor(50ms);
      timer.rearm();
    }
  };
  testing::runTask(io, platform::bothOf(watch(timer, armed, outcome), rearm(timer)));
  EXPECT_TRUE(outcome.fired);
  EXPECT_GE(outcome.after, 1400ms);
  EXPECT_LT(outcome.after, 3s);
}

TEST(IdleTimer, StoppedTimersNeverFireAndOthersAreUnaffected) {
  boost::asio::io_context io;
  auto armed = Clock::now();
  // The stopped timers' time-out is long: a wait that ends well before it
  // was ended by stop().
  IdleTimer stoppedEarly(10s), stoppedWaiting(10s), other(150ms);
  stoppedEarly.stop();
  ExpiredWait early, waiting, others;
  auto stopLater = [](IdleTimer& timer) -> Task<void> {
    co_await platform::sleepFor(50ms);
    timer.stop();
  };
  testing::runTask(
      io, platform::bothOf(
              platform::bothOf(watch(stoppedEarly, armed, early), watch(other, armed, others)),
              platform::bothOf(watch(stoppedWaiting, armed, waiting), stopLater(stoppedWaiting))));
  EXPECT_FALSE(early.fired);
  EXPECT_LT(early.after, 5s);
  EXPECT_FALSE(waiting.fired);
  EXPECT_GE(waiting.after, 50ms);
  EXPECT_LT(waiting.after, 5s);
  EXPECT_TRUE(others.fired);
  EXPECT_GE(others.after, 150ms);
}

TEST(IdleTimer, TheWaitersCancellationEndsTheWait) {
  boost::asio::io_context io;
  auto armed = Clock::now();
  IdleTimer timer(10s);
  ExpiredWait outcome;
  testing::runTaskCancelledAfter(io, watch(timer, armed, outcome), 50ms);
  EXPECT_FALSE(outcome.fired);
  EXPECT_LT(outcome.after, 1s);
}

}  // namespace
}  // namespace velmora
