// A console that stops taking output: offers are refused at once instead
// of waiting, entries the console took are shown whole once it moves again,
// and a console whose reader is gone does not end the process.
#ifndef _WIN32
#include "platform/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace velmora::platform {
namespace {

// The two ends of a console: the service writes into `stream`, and the
// test reads what arrives from `reader`.
struct Channel {
  std::FILE* stream = nullptr;
  int reader = -1;
  ~Channel() {
    if (stream) std::fclose(stream);
    if (reader >= 0) ::close(reader);
  }
};

void makePipe(Channel& c) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);  // fills after one page
  c.reader = fds[0];
  c.stream = ::fdopen(fds[1], "w");
}

void makeTerminal(Channel& c) {
  c.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(c.reader, 0);
  ASSERT_EQ(::grantpt(c.reader), 0);
  ASSERT_EQ(::unlockpt(c.reader), 0);
  int terminal = ::open(::ptsname(c.reader), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
  c.stream = ::fdopen(terminal, "w");
}

// Everything that arrives until nothing more comes for a moment.
std::string readWhatArrives(int fd) {
  std::string out;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 200) == 1 && (p.revents & POLLIN)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string entry(int i) { return "entry " + std::to_string(i) + " " + std::string(90, 'x') + "\n"; }

TEST(ConsoleOutput, AConsoleNobodyReadsRefusesAndLaterShowsWhatItTookWhole) {
  const struct {
    const char* name;
    std::function<void(Channel&)> make;
  } consoles[] = {{"pipe", makePipe}, {"terminal", makeTerminal}};
  for (const auto& c : consoles) {
    SCOPED_TRACE(c.name);
    Channel channel;
    c.make(channel);
    ASSERT_TRUE(channel.stream);
    auto console = openConsoleOutput(channel.stream);

    // Nobody reads: offers are taken until the console is full, then
    // refused (a console that waited would hang here).
    std::string taken;
    int i = 0;
    for (; i < 100000 && console->offer(entry(i)); ++i) taken += entry(i);
    ASSERT_LT(i, 100000) << "the console never filled up";
    EXPECT_FALSE(console->offer(entry(i)));

    // Read: what the console took arrives, every entry whole, nothing else.
    std::string shown;
    for (int round = 0; round < 100 && !console->flush(); ++round)
      shown += readWhatArrives(channel.reader);
    shown += readWhatArrives(channel.reader);
    EXPECT_TRUE(console->flush());
    EXPECT_EQ(shown, taken);

    EXPECT_TRUE(console->offer("after\n"));
    EXPECT_EQ(readWhatArrives(channel.reader), "after\n");
  }
}

TEST(ConsoleOutput, APipeWithoutReaderFailsWithoutEndingTheProcess) {
  Channel channel;
  makePipe(channel);
  ASSERT_TRUE(channel.stream);
  auto console = openConsoleOutput(channel.stream);
  ::close(channel.reader);
  channel.reader = -1;
  EXPECT_FALSE(console->offer("nobody hears this\n"));
  EXPECT_TRUE(console->flush());
}

TEST(ConsoleOutput, AConsoleThatIsAFileGetsEveryEntry) {
  std::FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  auto console = openConsoleOutput(file);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(console->offer(entry(i)));
  std::rewind(file);
  char buffer[4096];
  std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
  EXPECT_EQ(std::string(buffer, n), entry(0) + entry(1) + entry(2));
  std::fclose(file);
}

}  // namespace
}  // namespace velmora::platform
#endif
