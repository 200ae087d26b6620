#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/helper_programs.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using velmora::testing::helperProgram;
using velmora::testing::TempDir;

std::string probe() { return helperProgram("process_probe"); }

// Reads one pipe to its end.
std::string readAll(ChildProcess& child, bool stderrPipe = false) {
  std::string out;
  char buffer[4096];
  long n;
  while ((n = stderrPipe ? child.readStderr(buffer, sizeof buffer)
                         : child.readStdout(buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string normalizeNewlines(std::string s) {
  std::erase(s, '\r');
  return s;
}

TEST(StartProcess, PassesEveryArgumentVerbatimWithoutAShell) {
  std::vector<std::string> args = {"args",
                                   "plain",
                                   "with blank",
                                   "",
                                   "\"quoted\"",
                                   "trailing backslash\\",
                                   "back\\\\\"slash",
                                   "$(echo no) ; | & > %PATH% *"};
  auto started = startProcess(probe(), args);
  ASSERT_FALSE(started.err) << started.err.message();
  std::string expected;
  for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
  EXPECT_EQ(normalizeNewlines(readAll(*started.value)), expected);
  EXPECT_FALSE(started.value->wait());
}

TEST(StartProcess, StandardInputIsTheNullDevice) {
  auto run = runCollected(probe(), {"stdin"}, 10s);
  EXPECT_FALSE(run.err) << run.err.message();
  EXPECT_EQ(normalizeNewlines(run.output), "0\n");
}

TEST(StartProcess, MissingProgramFailsAtStart) {
  TempDir dir;
  std::string missing = (dir.path() / "no-such-program").string();
  auto started = startProcess(missing, {});
  ASSERT_TRUE(started.err);
  EXPECT_EQ(started.value, nullptr);
  EXPECT_NE(started.err.message().find(missing), std::string::npos) << started.err.message();
}

TEST(StartProcess, BareNameIsSearchedOnThePath) {
  auto started = startProcess("velmora-no-such-program", {});
  ASSERT_TRUE(started.err);
#ifdef _WIN32
  EXPECT_EQ(started.err.message(),
            "exec: \"velmora-no-such-program\": executable file not found in %PATH%");
#else
  EXPECT_EQ(started.err.message(),
            "exec: \"velmora-no-such-program\": executable file not found in $PATH");
#endif
}

TEST(ChildWait, ReportsTheExitStatus) {
  auto started = startProcess(probe(), {"exit", "3"});
  ASSERT_FALSE(started.err);
  EXPECT_EQ(readAll(*started.value, true), "bye");
  Error err = started.value->wait();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "exit status 3");
  // A second wait gives the same answer, and a late kill is harmless.
  started.value->kill();
  EXPECT_EQ(started.value->wait().message(), "exit status 3");
}

TEST(ChildKill, EndsASleepingChildAtOnce) {
  auto started = startProcess(probe(), {"sleep"});
  ASSERT_FALSE(started.err);
  auto begin = std::chrono::steady_clock::now();
  started.value->kill();
  Error err = started.value->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  ASSERT_TRUE(err);
#ifndef _WIN32
  EXPECT_EQ(err.message(), "signal: killed");
#endif
  EXPECT_EQ(readAll(*started.value), "");
}

TEST(RunCollected, ReadsBothLargeOutputsWhileTheChildRuns) {
  // 1 MiB on each pipe: far more than a pipe holds, so a reader that took
  // one pipe after the other would never see the child end.
  auto run = runCollected(probe(), {"streams", "1048576"}, 60s);
  EXPECT_FALSE(run.err) << run.err.message();
  EXPECT_EQ(run.output.size(), 1048576u);
  EXPECT_EQ(run.errorOutput.size(), 1048576u);
  EXPECT_EQ(run.output.find_first_not_of('o'), std::string::npos);
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.cancelled);
}

TEST(RunCollected, TimeLimitKillsTheChild) {
  auto begin = std::chrono::steady_clock::now();
  auto run = runCollected(probe(), {"sleep"}, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.cancelled);
  EXPECT_TRUE(run.err);
}

TEST(RunCollected, CancellationKillsTheChild) {
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    token.cancel();
  });
  auto begin = std::chrono::steady_clock::now();
  auto run = runCollected(probe(), {"sleep"}, 60s, &token);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.err);
}

TEST(RunCollected, StartFailureIsTheError) {
  auto run = runCollected("velmora-no-such-program", {}, 1s);
  ASSERT_TRUE(run.err);
  EXPECT_NE(run.err.message().find("executable file not found"), std::string::npos);
}

#ifndef _WIN32
TEST(StartProcess, NotExecutableFileFailsAtStart) {
  TempDir dir;
  auto file = dir.write("plain.txt", "not a program\n");
  auto started = startProcess(file.string(), {});
  ASSERT_TRUE(started.err);
  EXPECT_EQ(started.err.message(), "fork/exec " + file.string() + ": permission denied");
}

TEST(StartProcess, NoDescriptorOfTheServiceReachesTheChild) {
  // Opened without close-on-exec, as a library might do.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto run = runCollected(probe(), {"fds"}, 10s);
  ::close(leaky);
  EXPECT_FALSE(run.err) << run.err.message();
  EXPECT_EQ(run.output, "");
}

TEST(ChildProcess, DestroyingTheHandleKillsAndReapsTheChild) {
  pid_t pid;
  {
    auto started = startProcess("/bin/sh", {"-c", "echo $$; exec sleep 3600"});
    ASSERT_FALSE(started.err);
    char buffer[32] = {};
    ASSERT_GT(started.value->readStdout(buffer, sizeof buffer - 1), 0);
    pid = std::atoi(buffer);
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_NE(::kill(pid, 0), 0);  // gone, and reaped (no zombie)
}
#endif

}  // namespace
}  // namespace velmora::platform
