// The console program's stop on POSIX systems: SIGTERM or SIGINT fires the
// program's stop; a second signal, or a program that outlasts the stop
// deadline, ends the process at once, with its serial lines given back.
// Each case runs in a child process of its own (a death test), since the
// host takes the signals for the whole process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/service_host.hpp"
#include "support/pty_scale.hpp"
#include "support/run_task.hpp"

#include "platform/posix/tty_port.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using velmora::testing::PtyScale;
using velmora::testing::runTask;

struct Case {
  const char* name;
  int signals;                       // SIGTERM, then SIGINT
  std::chrono::seconds stopIgnored;  // how long the program goes on after its stop
  int exitCode;
};

TEST(RunHostedDeathTest, SignalsStopTheProgramAndGiveTheLinesBack) {
  const Case cases[] = {
      {"returns once stopped", 1, 0s, 0},
      // Shorter than the deadline: only the second signal ends it with 1.
      {"second signal", 2, 2s, 1},
      {"stop deadline", 1, 8s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScale scale;
    const speed_t before = scale.speed();
    auto program = [&](HostControl& host) {
      auto port = openTtyPort(scale.path(), 9600);
      if (port.err || !scale.exclusive()) return 2;
      // Waits for the watch, which ends once it has taken the signal.
      ::kill(::getpid(), SIGTERM);
      runTask(host.watchStop());
      if (!host.stop.cancelled()) return 3;
      if (c.signals > 1) ::kill(::getpid(), SIGINT);
      std::this_thread::sleep_for(c.stopIgnored);
      return 0;
    };
    auto forcedEnd = [] { std::fputs("forced end\n", stderr); };
    ::testing::Matcher<const std::string&> stderrMatches = ::testing::HasSubstr("forced end");
    if (c.exitCode == 0) stderrMatches = ::testing::Not(stderrMatches);
    EXPECT_EXIT(std::_Exit(runHosted("velmora", program, forcedEnd)),
                ::testing::ExitedWithCode(c.exitCode), stderrMatches);
    EXPECT_FALSE(scale.exclusive());
    EXPECT_EQ(scale.speed(), before);
  }
}

}  // namespace
}  // namespace velmora::platform
#endif
