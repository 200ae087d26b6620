// Child processes awaited on an io_context: what a child is given, start
// failures, reads, ends, kills (also of what a child started), time limits
// and cancellation, and nothing left behind.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/timer.hpp"
#include "support/helper_programs.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_count.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace velmora::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using velmora::testing::helperProgram;
using velmora::testing::runTask;
using velmora::testing::runTaskCancelledAfter;
using velmora::testing::TempDir;
using velmora::testing::threadCount;
using Clock = std::chrono::steady_clock;
using PipeRead = Task<Result<std::size_t>> (ChildProcess::*)(std::span<char>);

std::string probe() { return helperProgram("process_probe"); }

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// A wrapper around the real program that keeps running while the program
// does, the program holding the wrapper's pipes: it prints the program's
// process id first.
Command probeCommand(std::string mode) { return {probe(), {std::move(mode)}}; }

Command wrapperCommand() {
#ifdef _WIN32
  return {probe(), {"wrapper"}};
#else
  return {"/bin/sh", {"-c", "\"$0\" pid & wait", probe()}};
#endif
}

Task<std::unique_ptr<ChildProcess>> start(const Command& command) {
  auto [child, err] = co_await startProcess(command.program, command.args);
  EXPECT_FALSE(err) << err.message();
  co_return std::move(child);
}

// Reads one pipe to its end.
Task<std::string> readAll(ChildProcess& child, PipeRead read = &ChildProcess::readStdout) {
  std::string out;
  std::array<char, 4096> buffer;
  for (;;) {
    auto [n, err] = co_await (child.*read)(buffer);
    EXPECT_FALSE(err) << err.message();
    if (err || n == 0) co_return out;
    out.append(buffer.data(), n);
  }
}

// Reads the first line of the child's standard output: a process id.
Task<long> readProcessId(ChildProcess& child) {
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    auto [n, err] = co_await child.readStdout({&c, 1});
    if (err || n == 0) break;
    line += c;
  }
  co_return line.empty() ? -1 : std::stol(line);
}

#ifdef _WIN32
bool processRunning(long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

#else
// The state letter of /proc/PID/stat, or 0 when there is no such process.
char processState(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// An ended process that nobody has reaped yet (a zombie) does not run.
bool processRunning(long pid) {
  char state = processState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}
#endif

// A killed process may take a moment to go.
bool endsSoon(long pid) {
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    if (!processRunning(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string normalizeNewlines(std::string s) {
  std::erase(s, '\r');
  return s;
}

TEST(StartProcess, WhatTheChildIsGiven) {
  const std::vector<std::string> args = {"plain",
                                         "with blank",
                                         "",
                                         "\"quoted\"",
                                         "trailing backslash\\",
                                         "back\\\\\"slash",
                                         "$(echo no) ; | & > %PATH% *"};
  std::vector<std::string> argsMode = {"args"};
  argsMode.insert(argsMode.end(), args.begin(), args.end());
  std::string eachArgument;
  for (const auto& arg : args) eachArgument += arg + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  };
  std::vector<Case> cases = {
      // Every argument verbatim, without a shell.
      {"arguments", argsMode, eachArgument},
      // Standard input is the null device.
      {"standard input", {"stdin"}, "0\n"},
#ifndef _WIN32
      // No descriptor of the service, not even one opened without
      // close-on-exec (as a library might do).
      {"descriptors", {"fds"}, ""},
#endif
  };
#ifndef _WIN32
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
#endif
  for (const auto& c : cases) {
    auto run = runTask(runCollected(probe(), c.args, 10s));
    EXPECT_FALSE(run.err) << c.what << ": " << run.err.message();
    EXPECT_EQ(normalizeNewlines(run.output), c.output) << c.what;
  }
#ifndef _WIN32
  ::close(leaky);
#endif
}

TEST(StartProcess, FailsAtOnceWithTheSystemsText) {
  TempDir dir;
  const std::string missing = (dir.path() / "no-such-program").string();
  struct Case {
    std::string program;
    std::string text;
    bool whole;  // else a part of the message
  };
  std::vector<Case> cases = {
      {missing, missing, false},
#ifdef _WIN32
      {"velmora-no-such-program",
       "exec: \"velmora-no-such-program\": executable file not found in %PATH%", true},
#else
      {"velmora-no-such-program",
       "exec: \"velmora-no-such-program\": executable file not found in $PATH", true},
#endif
  };
#ifndef _WIN32
  const std::string plain = dir.write("plain.txt", "not a program\n").string();
  cases.push_back({plain, "fork/exec " + plain + ": permission denied", true});
#endif
  for (const auto& c : cases) {
    auto [child, err] = runTask(startProcess(c.program, {}));
    EXPECT_EQ(child, nullptr) << c.program;
    ASSERT_TRUE(err) << c.program;
    if (c.whole) {
      EXPECT_EQ(err.message(), c.text);
    } else {
      EXPECT_NE(err.message().find(c.text), std::string::npos) << err.message();
    }
  }
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
  struct Case {
    Command command;
    std::string errorOutput;
    std::string end;
  };
  std::vector<Case> cases = {
      {{probe(), {"exit", "0"}}, "bye", ""},
      {{probe(), {"exit", "3"}}, "bye", "exit status 3"},
#ifndef _WIN32
      {{"/bin/sh", {"-c", "kill -TERM $$"}}, "", "signal: terminated"},
#endif
  };
  for (const auto& c : cases) {
    runTask([&]() -> Task<void> {
      auto child = co_await start(c.command);
      if (!child) co_return;
      EXPECT_EQ(co_await readAll(*child, &ChildProcess::readStderr), c.errorOutput);
      EXPECT_EQ(co_await readAll(*child), "");
      EXPECT_EQ((co_await child->wait()).message(), c.end);
      // The same answer again, and a late kill is harmless.
      child->kill();
      EXPECT_EQ((co_await child->wait()).message(), c.end);
    }());
  }
}

TEST(ChildProcess, KillEndsTheChildAndWhatItStarted) {
  long grandchild = -1;
  auto begin = Clock::now();
  Error end = runTask([&]() -> Task<Error> {
    auto child = co_await start(wrapperCommand());
    if (!child) co_return Error();
    grandchild = co_await readProcessId(*child);
    child->kill();
    // The program behind the wrapper held the pipe: it ends only with it.
    using namespace asio::experimental::awaitable_operators;
    auto rest = co_await (readAll(*child) || sleepFor(10s));
    EXPECT_EQ(rest.index(), 0u) << "the output did not end";
    co_return co_await child->wait();
  }());
  EXPECT_LT(Clock::now() - begin, 5s);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(endsSoon(grandchild));
#ifdef _WIN32
  EXPECT_EQ(end.message(), "exit status 1");
#else
  EXPECT_EQ(end.message(), "signal: killed");
#endif
}

TEST(ChildProcess, CancelledReadOrWaitEndsAtOnceWithAnError) {
  struct Case {
    const char* name;
    Task<Error> (*await)(ChildProcess&);
  };
  std::vector<Case> cases = {
      {"read",
       [](ChildProcess& child) -> Task<Error> {
         std::array<char, 64> buffer;
         co_return (co_await child.readStdout(buffer)).err;
       }},
      {"wait", [](ChildProcess& child) -> Task<Error> { co_return co_await child.wait(); }},
  };
  for (const auto& c : cases) {
    auto begin = Clock::now();
    auto [cancelled, end] = runTaskCancelledAfter(
        [&]() -> Task<std::pair<Error, Error>> {
          // As the server does for a handler: clean-up still awaits.
          co_await asio::this_coro::throw_if_cancelled(false);
          auto child = co_await start(probeCommand("sleep"));
          if (!child) co_return std::pair<Error, Error>();
          Error cancelled = co_await c.await(*child);
          child->kill();
          Error end = co_await child->wait();
          co_return std::pair(cancelled, end);
        }(),
        200ms);
    EXPECT_LT(Clock::now() - begin, 5s) << c.name;
    EXPECT_TRUE(cancelled) << c.name;
    EXPECT_TRUE(end) << c.name;
  }
}

TEST(ChildProcess, DestroyingTheHandleKillsTheChildAndLeavesNothingBehind) {
  long pid = runTask([]() -> Task<long> {
    auto child = co_await start(probeCommand("pid"));
    co_return child ? co_await readProcessId(*child) : -1;
  }());
  // runTask has also run the reaping to its end.
  ASSERT_GT(pid, 0);
#ifdef _WIN32
  EXPECT_TRUE(endsSoon(pid));
#else
  EXPECT_EQ(processState(pid), 0) << "still there, or a zombie";
#endif
}

#ifndef _WIN32
TEST(ChildProcess, DestroyingTheHandleOfAnEndedChildReapsIt) {
  long pid = runTask([]() -> Task<long> {
    Command printPid{"/bin/sh", {"-c", "echo $$"}};
    auto child = co_await start(printPid);
    if (!child) co_return -1;
    long pid = co_await readProcessId(*child);
    co_await sleepFor(300ms);  // ended by now, its end never awaited
    co_return pid;
  }());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(processState(pid), 0) << "still there, or a zombie";
}
#endif

#ifndef _WIN32
volatile sig_atomic_t userSignals = 0;

// The child runs in the service's memory until exec, where a sanitizer
// keeps its books of the service's signal handlers too: after a child has
// started, the service's handlers still run.
TEST(StartProcess, TheServicesSignalHandlersStillRunAfterAChildStarted) {
  struct sigaction counting {}, old{};
  counting.sa_handler = [](int) { userSignals = userSignals + 1; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &counting, &old), 0);
  auto run = runTask(runCollected(probe(), {"exit", "0"}, 10s));
  EXPECT_FALSE(run.err) << run.err.message();
  raise(SIGUSR1);
  EXPECT_EQ(userSignals, 1);
  sigaction(SIGUSR1, &old, nullptr);
}
#endif

TEST(ChildProcess, ManyChildrenAtOnceHoldNoThreadEach) {
  constexpr int count = 64;
  std::size_t before = threadCount();
  std::size_t during = runTask([]() -> Task<std::size_t> {
    auto executor = co_await asio::this_coro::executor;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < count; ++i) {
      auto child = co_await start(probeCommand("sleep"));
      if (!child) co_return 0;
      children.push_back(std::move(child));
    }
    // Every child's output is read while its end is awaited.
    auto readAllOutputs = [&]() -> Task<void> {
      using Read = decltype(asio::co_spawn(executor, readAll(*children[0]), asio::deferred));
      std::vector<Read> reads;
      for (auto& child : children)
        reads.push_back(asio::co_spawn(executor, readAll(*child), asio::deferred));
      co_await asio::experimental::make_parallel_group(std::move(reads))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    };
    auto countThreadsThenEndAll = [&]() -> Task<std::size_t> {
      co_await sleepFor(200ms);
      std::size_t during = threadCount();
      for (auto& child : children) child->kill();
      for (auto& child : children) EXPECT_TRUE(co_await child->wait());
      co_return during;
    };
    using namespace asio::experimental::awaitable_operators;
    co_return co_await (countThreadsThenEndAll() && readAllOutputs());
  }());
#ifdef _WIN32
  // The system's wait pool serves many waits with one thread.
  EXPECT_LE(during, before + 8);
#else
  EXPECT_EQ(during, before);
#endif
}

TEST(RunCollected, ReadsBothLargeOutputsWhileTheChildRuns) {
  // 1 MiB on each pipe: far more than a pipe holds.
  auto run = runTask(runCollected(probe(), {"streams", "1048576"}, 60s));
  EXPECT_FALSE(run.err) << run.err.message();
  EXPECT_EQ(run.output.size(), 1048576u);
  EXPECT_EQ(run.errorOutput.size(), 1048576u);
  EXPECT_EQ(run.output.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run.errorOutput.find_first_not_of('e'), std::string::npos);
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.cancelled);
}

TEST(RunCollected, ExitStatusAndStartFailureAreTheError) {
  auto ended = runTask(runCollected(probe(), {"exit", "3"}, 10s));
  EXPECT_EQ(ended.err.message(), "exit status 3");
  EXPECT_EQ(ended.errorOutput, "bye");
  auto missing = runTask(runCollected("velmora-no-such-program", {}, 1s));
  EXPECT_NE(missing.err.message().find("executable file not found"), std::string::npos)
      << missing.err.message();
}

TEST(RunCollected, TimeLimitKillsTheChildAndWhatItStarted) {
  Command wrapper = wrapperCommand();
  auto begin = Clock::now();
  // Long enough for the program behind the wrapper to print its id (two
  // process starts under wine), far below the hour it would run.
  auto run = runTask(runCollected(wrapper.program, wrapper.args, 2s));
  EXPECT_LT(Clock::now() - begin, 7s);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.cancelled);
  EXPECT_TRUE(run.err);
  ASSERT_FALSE(run.output.empty());
  EXPECT_TRUE(endsSoon(std::stol(run.output)));
}

TEST(RunCollected, CancellationKillsTheChild) {
  auto begin = Clock::now();
  auto run = runTaskCancelledAfter(runCollected(probe(), {"sleep"}, 60s), 200ms);
  EXPECT_LT(Clock::now() - begin, 5s);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.err);
}

TEST(ChildProcess, AStoppingServiceEndsItsChildrenAndWhatTheyStarted) {
  long grandchild = -1;
  auto begin = Clock::now();
  Error end = runTask([&]() -> Task<Error> {
    auto child = co_await start(wrapperCommand());
    if (!child) co_return Error();
    grandchild = co_await readProcessId(*child);
    endChildProcesses();
    co_return co_await child->wait();
  }());
  EXPECT_LT(Clock::now() - begin, 5s);
  EXPECT_TRUE(end);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(endsSoon(grandchild));
}

}  // namespace
}  // namespace velmora::platform
