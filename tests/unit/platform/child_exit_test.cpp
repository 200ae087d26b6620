// Waiting for a child's end through a pidfd, and through SIGCHLD as on
// kernels without pidfds.
#ifndef _WIN32
#include "platform/posix/child_exit.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <thread>

#include "platform/posix/child_start.hpp"
#include "platform/posix/exit_status.hpp"
#include "support/helper_programs.hpp"
#include "support/run_task.hpp"

namespace velmora::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using velmora::testing::helperProgram;
using velmora::testing::runTask;
using velmora::testing::runTaskCancelledAfter;
using Way = ChildExitWatch::Way;

// The child's pipes stay open with the returned value.
StartedChild startProbe(std::vector<std::string> args) {
  auto started = startChild(helperProgram("process_probe"), args);
  EXPECT_FALSE(started.err) << started.err.message();
  return std::move(started.value);
}

Task<std::unique_ptr<ChildExitWatch>> watch(pid_t pid, Way way) {
  auto [watch, err] = ChildExitWatch::open(co_await asio::this_coro::executor, pid, way);
  EXPECT_FALSE(err) << err.message();
  co_return std::move(watch);
}

TEST(ChildExitWatch, EitherWayReportsTheEndAndLeavesTheReapingToReap) {
  for (Way way : {Way::pidfd, Way::sigchld}) {
    // A child that ends before the watch starts, and one that ends later.
    for (bool endedBefore : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "sigchld " << (way == Way::sigchld) << ", ended before "
                                      << endedBefore);
      StartedChild child = startProbe({"exit", "3"});
      pid_t pid = child.pid;
      ASSERT_GT(pid, 0);
      if (endedBefore) std::this_thread::sleep_for(300ms);
      runTask([&]() -> Task<void> {
        auto exit = co_await watch(pid, way);
        if (!exit) co_return;
        EXPECT_FALSE(co_await exit->ended());
        auto state = exit->endState();
        EXPECT_TRUE(state && exitStatusError(*state).message() == "exit status 3");
        EXPECT_EQ(::kill(pid, 0), 0) << "reaped too early";
        exit->reap();
      }());
      EXPECT_NE(::kill(pid, 0), 0) << "not reaped";
    }
  }
}

TEST(ChildExitWatch, ACancelledWaitEndsAtOnce) {
  for (Way way : {Way::pidfd, Way::sigchld}) {
    StartedChild child = startProbe({"sleep"});
    pid_t pid = child.pid;
    ASSERT_GT(pid, 0);
    auto ec = runTaskCancelledAfter(
        [&]() -> Task<boost::system::error_code> {
          auto exit = co_await watch(pid, way);
          co_return exit ? co_await exit->ended() : boost::system::error_code();
        }(),
        200ms);
    EXPECT_EQ(ec, asio::error::operation_aborted);
    ::kill(pid, SIGKILL);
    reapChild(pid);
  }
}

}  // namespace
}  // namespace velmora::platform
#endif
