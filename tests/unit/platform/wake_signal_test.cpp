// The wake-up between strands: calls kept for the next wait and merged,
// deadlines, cancellation, and a call from another thread.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <thread>

#include "platform/timer.hpp"
#include "platform/wake_signal.hpp"
#include "support/run_task.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using Clock = WakeSignal::Clock;

TEST(WakeSignal, CallsBeforeTheWaitAreKeptAsOne) {
  boost::asio::io_context io;
  WakeSignal signal;
  signal.notify();
  signal.notify();
  auto waits = [&]() -> Task<std::pair<bool, bool>> {
    bool first = co_await signal.wait(Clock::now() + 1s);
    bool second = co_await signal.wait(Clock::now() + 50ms);
    co_return std::pair{first, second};
  };
  auto start = Clock::now();
  auto [first, second] = testing::runTask(io, waits());
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);  // its deadline passed: the two calls were one
  EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(WakeSignal, ACallFromAnotherThreadWakesTheWaiter) {
  boost::asio::io_context io;
  WakeSignal signal;
  auto result = boost::asio::co_spawn(boost::asio::make_strand(io),
                                      signal.wait(Clock::now() + 5s), boost::asio::use_future);
  std::thread runner([&io] { io.run(); });
  std::this_thread::sleep_for(50ms);
  auto start = Clock::now();
  signal.notify();
  EXPECT_TRUE(result.get());
  EXPECT_LT(Clock::now() - start, 1s);
  runner.join();
}

TEST(WakeSignal, ACancelledWaitEndsWithFalse) {
  boost::asio::io_context io;
  WakeSignal signal;
  auto start = Clock::now();
  EXPECT_FALSE(testing::runTaskCancelledAfter(io, signal.wait(), 50ms));
  EXPECT_LT(Clock::now() - start, 1s);
  // A later call is kept for the next wait.
  signal.notify();
  EXPECT_TRUE(testing::runTask(io, signal.wait(Clock::now() + 1s)));
}

TEST(WakeSignal, AWaitAfterTheCancellationEndsAtOnce) {
  boost::asio::io_context io;
  WakeSignal signal;
  // The cancellation comes during the sleep, before the wait begins.
  auto sleepThenWait = [&]() -> Task<bool> {
    co_await sleepFor(200ms);
    co_return co_await signal.wait(Clock::now() + 2s);
  };
  auto start = Clock::now();
  EXPECT_FALSE(testing::runTaskCancelledAfter(io, sleepThenWait(), 50ms));
  EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace velmora::platform
