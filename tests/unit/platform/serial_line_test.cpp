// Awaited serial lines: reads that wait on the io_context for a scale (a
// pseudo-terminal on POSIX), writes to it, cancellation, and the open and
// the close that gives the line back. On Windows the same runs
// against a COM port when a test maps one to a pseudo-terminal and names it
// in VELMORA_TEST_COM_PORT (tests/windows/test_serial_line_wine.py).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/await_tuple.hpp"
#include "platform/serial_device.hpp"
#include "platform/system_error.hpp"
#include "support/run_task.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <filesystem>
#include <vector>

#include "support/pty_scale.hpp"
#include "support/thread_count.hpp"
#endif

namespace velmora::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using velmora::testing::runTask;
using velmora::testing::runTaskCancelledAfter;
using Clock = std::chrono::steady_clock;

// One read as the test sees it.
struct Got {
  std::string data;
  Error err;
  bool timedOut = false;
  Clock::duration took{};
};

Task<Got> readOnce(SerialLine& line, std::chrono::milliseconds timeout, std::size_t size = 256) {
  std::string buffer(size, '\0');
  auto start = Clock::now();
  SerialRead read = co_await line.read(buffer.data(), buffer.size(), timeout);
  co_return Got{buffer.substr(0, read.count), read.err, read.timedOut, Clock::now() - start};
}

// Waits on the io_context (cancellation ends the wait early).
Task<void> pause(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(awaitTuple);
}

std::unique_ptr<SerialLine> openLine(asio::io_context& io, const std::string& name) {
  auto opened = runTask(io, openSerialLine(name, 9600));
  EXPECT_FALSE(opened.err) << name << ": " << opened.err.message();
  return std::move(opened.value);
}

// The text of the error a cancelled read or write ends with.
std::string abortedText() {
#ifdef _WIN32
  return systemErrorText(ERROR_OPERATION_ABORTED);
#else
  return systemErrorText(ECANCELED);
#endif
}

#ifndef _WIN32

using testing::PtyScale;
using testing::threadCount;

Task<Got> readLater(SerialLine& line, std::chrono::milliseconds delay,
                    std::chrono::milliseconds timeout) {
  co_await pause(delay);
  co_return co_await readOnce(line, timeout);
}

// Runs `fn` on `io` once `delay` has passed.
void runAfter(asio::io_context& io, std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(io, delay);
  timer->async_wait([timer, fn = std::move(fn)](boost::system::error_code) { fn(); });
}

TEST(SerialLine, ReadsWhatArrivesWithinItsTime) {
  struct Case {
    const char* what;
    bool duringRead;  // else before the read starts
    std::function<void(PtyScale&)> scale;
    std::string want;
    bool timedOut;
  };
  const Case cases[] = {
      {"bytes waiting", false, [](PtyScale& s) { s.send("ST,GS,+0001.23kg\r\n"); },
       "ST,GS,+0001.23kg\r\n", false},
      {"bytes while waiting", true, [](PtyScale& s) { s.send("12.5kg\r\n\x82"); }, "12.5kg\r\n\x82",
       false},
      {"silence", false, [](PtyScale&) {}, "", true},
      {"hang-up while waiting", true, [](PtyScale& s) { s.hangUp(); }, "", false},
      {"hung up before", false, [](PtyScale& s) { s.hangUp(); }, "", false},
  };
  const auto timeout = 1500ms;
  for (const auto& c : cases) {
    PtyScale scale;
    asio::io_context io;
    auto line = openLine(io, scale.path());
    ASSERT_TRUE(line);
    Clock::time_point scaleArmed = Clock::now();
    if (c.duringRead) {
      runAfter(io, 100ms, [&] { c.scale(scale); });
    } else {
      c.scale(scale);
    }
    Got got = runTask(io, readOnce(*line, timeout));
    Clock::duration sinceScaleArmed = Clock::now() - scaleArmed;
    EXPECT_FALSE(got.err) << c.what << ": " << got.err.message();
    EXPECT_EQ(got.data, c.want) << c.what;
    EXPECT_EQ(got.timedOut, c.timedOut) << c.what;
    if (c.timedOut) {
      EXPECT_GE(got.took, timeout) << c.what;
    } else {
      EXPECT_LT(got.took, timeout) << c.what;
    }
    if (c.duringRead) {
      // Counted from when the scale's 100 ms began, which is just before
      // the read's own clock starts.
      EXPECT_GE(sinceScaleArmed, 100ms) << c.what;
    }
  }
}

// A scale and a line open to it, on an io_context of the test's own.
class SerialLineOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(line); }

  PtyScale scale;
  asio::io_context io;
  std::unique_ptr<SerialLine> line = openLine(io, scale.path());
};

TEST_F(SerialLineOnPty, ConsecutiveReadsOnOneOpenPort) {
  scale.send("0123456789");
  // A read takes at most its buffer's size; the rest waits for the next.
  EXPECT_EQ(runTask(io, readOnce(*line, 1s, 4)).data, "0123");
  EXPECT_EQ(runTask(io, readOnce(*line, 1s, 4)).data, "4567");
  EXPECT_EQ(runTask(io, readOnce(*line, 1s, 4)).data, "89");
  EXPECT_TRUE(runTask(io, readOnce(*line, 200ms)).timedOut);
  runAfter(io, 50ms, [&] { scale.send("ab"); });
  EXPECT_EQ(runTask(io, readOnce(*line, 1s)).data, "ab");
}

TEST_F(SerialLineOnPty, CancelledReadEndsAtOnceAndLeavesNothingBehind) {

  // Cancelled while it waits; and cancelled before it began (its coroutine
  // was waiting for something else then).
  for (auto delay : {0ms, 300ms}) {
    auto start = Clock::now();
    Got got = runTaskCancelledAfter(io, readLater(*line, delay, 10s), 100ms);
    EXPECT_LT(Clock::now() - start, 2s) << delay.count();
    ASSERT_TRUE(got.err) << delay.count();
    EXPECT_EQ(got.err.message(), abortedText());
    EXPECT_EQ(got.data, "");
    EXPECT_FALSE(got.timedOut);
  }

  // No read of the cancelled ones is still queued to take these bytes.
  scale.send("next");
  EXPECT_EQ(runTask(io, readOnce(*line, 1s)).data, "next");
}

TEST_F(SerialLineOnPty, WritesReachTheScaleUnchanged) {
  Error err = runTask(io, line->write("SI\r\n", 1s));
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(scale.received(), "SI\r\n");

  // A scale that takes nothing more: the write gives up in its time.
  auto start = Clock::now();
  err = runTask(io, line->write(std::string(1 << 20, 'x'), 300ms));
  auto took = Clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), errSerialWriteTimeout);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);
}

TEST(SerialLine, DiscardInputDropsWhatCameBeforeTheOpen) {
  PtyScale scale;
  scale.send("ST,GS,+0009.99kg\r\n");
  asio::io_context io;
  auto line = openLine(io, scale.path());
  ASSERT_TRUE(line);
  Error err = line->discardInput();
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(runTask(io, readOnce(*line, 300ms)).timedOut);
  scale.send("ST,GS,+0001.23kg\r\n");
  EXPECT_EQ(runTask(io, readOnce(*line, 1s)).data, "ST,GS,+0001.23kg\r\n");
}

TEST(SerialLine, WaitingReadsHoldNoThreads) {
  constexpr int lines = 32;
  asio::io_context io;
  std::vector<std::unique_ptr<PtyScale>> scales;
  std::vector<std::unique_ptr<SerialLine>> open;
  std::vector<Got> got(lines);
  for (int i = 0; i < lines; ++i) {
    scales.push_back(std::make_unique<PtyScale>());
    open.push_back(openLine(io, scales.back()->path()));
    ASSERT_TRUE(open.back());
  }
  const std::size_t before = threadCount();
  std::size_t waiting = 0;
  for (int i = 0; i < lines; ++i) {
    asio::co_spawn(
        io, [&, i]() -> Task<void> { got[i] = co_await readOnce(*open[i], 10s); }, asio::detached);
  }
  runAfter(io, 200ms, [&] {
    waiting = threadCount();
    for (int i = 0; i < lines; ++i) scales[i]->send("scale " + std::to_string(i));
  });
  io.restart();
  io.run();
  EXPECT_EQ(waiting, before);
  for (int i = 0; i < lines; ++i) EXPECT_EQ(got[i].data, "scale " + std::to_string(i));
}

TEST(SerialLine, OpensExclusivelyAndClosesAsFound) {
  PtyScale scale;
  const speed_t before = scale.speed();
  ASSERT_NE(before, B9600);
  asio::io_context io;
  auto line = openLine(io, scale.path());
  ASSERT_TRUE(line);
  EXPECT_TRUE(scale.exclusive());
  EXPECT_EQ(scale.speed(), B9600);
  auto second = runTask(io, openSerialLine(scale.path(), 9600));
  ASSERT_TRUE(second.err);
  EXPECT_EQ(second.err.message(), errSerialPortBusy);

  // Closing gives the line back as it was: not exclusive, its own speed,
  // unlocked for the next open.
  line.reset();
  EXPECT_FALSE(scale.exclusive());
  EXPECT_EQ(scale.speed(), before);
  EXPECT_TRUE(openLine(io, scale.path()));

  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {"/dev/null", errInvalidSerialPort},
      {"/dev/ttyVelmoraMissing", errSerialPortNotFound},
  };
  for (const auto& c : cases) {
    auto opened = runTask(io, openSerialLine(c.path, 9600));
    ASSERT_TRUE(opened.err) << c.path;
    EXPECT_EQ(opened.err.message(), c.want) << c.path;
  }
}

#endif

// Against a COM port whose other end is a scale that answers "SI\r\n" with
// "S S     100.00 g\r\n" 0.3 s later and had sent "S S      99.00 g\r\n"
// before the test started.
TEST(SerialLine, ComPortThatAnswers) {
  const char* port = std::getenv("VELMORA_TEST_COM_PORT");
  if (port == nullptr) GTEST_SKIP() << "no COM port mapped to a scale";
  const std::string answer = "S S     100.00 g\r\n";
  asio::io_context io;
  auto line = openLine(io, port);
  ASSERT_TRUE(line);

  // Waiting before the read; then one that comes while the read waits.
  EXPECT_EQ(runTask(io, readOnce(*line, 2s)).data, "S S      99.00 g\r\n");
  EXPECT_FALSE(runTask(io, line->write("SI\r\n", 2s)));
  Got got = runTask(io, readOnce(*line, 5s));
  EXPECT_FALSE(got.err) << got.err.message();
  EXPECT_EQ(got.data, answer);
  EXPECT_TRUE(runTask(io, readOnce(*line, 300ms)).timedOut);

  // Cancelled before the answer comes; the answer is there for the next
  // read.
  EXPECT_FALSE(runTask(io, line->write("SI\r\n", 2s)));
  got = runTaskCancelledAfter(io, readOnce(*line, 10s), 100ms);
  EXPECT_LT(got.took, 2s);
  EXPECT_EQ(got.err.message(), abortedText());
  EXPECT_EQ(runTask(io, readOnce(*line, 5s)).data, answer);

  // An answer that came before discardInput is gone.
  EXPECT_FALSE(runTask(io, line->write("SI\r\n", 2s)));
  runTask(io, pause(1000ms));
  EXPECT_FALSE(line->discardInput());
  EXPECT_TRUE(runTask(io, readOnce(*line, 300ms)).timedOut);
}

}  // namespace
}  // namespace velmora::platform
