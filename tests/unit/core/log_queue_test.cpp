// The log queue with a console that stops taking output: the file gets
// every entry, the console misses the entries it could not take, and once
// it takes output again one line says how many.
#include "core/log_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A console that takes nothing while `stuck`.
class StandInConsole final : public platform::ConsoleOutput {
 public:
  struct Screen {
    std::mutex mu;
    std::string shown;
    std::atomic<bool> stuck = false;
    std::string text() {
      std::lock_guard lock(mu);
      return shown;
    }
  };
  explicit StandInConsole(std::shared_ptr<Screen> screen) : screen_(std::move(screen)) {}
  bool offer(std::string_view text) override {
    if (screen_->stuck) return false;
    std::lock_guard lock(screen_->mu);
    screen_->shown += text;
    return true;
  }
  bool flush() override { return true; }

 private:
  std::shared_ptr<Screen> screen_;
};

// Entries without their date and time.
std::string messages(const std::string& entries) {
  std::string out;
  for (std::size_t pos = 0; pos < entries.size();) {
    std::size_t end = entries.find('\n', pos);
    out += entries.substr(pos + 20, end - pos - 20) + "\n";
    pos = end + 1;
  }
  return out;
}

std::string readAll(std::FILE* file) {
  std::rewind(file);
  std::string all;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
  return all;
}

class LogQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { std::fclose(file_); }

  void push(const std::string& message) {
    queue_.push(formatLogEntry(std::chrono::system_clock::now(), message));
  }
  // Waits up to a few seconds for `text` on the console; returns what it shows.
  std::string consoleOnceItShows(const std::string& text) {
    for (int i = 0; i < 500 && screen_->text().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(10ms);
    return messages(screen_->text());
  }

  std::shared_ptr<StandInConsole::Screen> screen_ = std::make_shared<StandInConsole::Screen>();
  std::FILE* file_ = std::tmpfile();
  // A small queue, so that the entries of a test fill it many times over.
  LogQueue queue_{{std::make_unique<StandInConsole>(screen_), file_}, 512};
};

TEST_F(LogQueueTest, AStuckConsoleMissesEntriesThatTheFileGets) {
  push("before");
  ASSERT_TRUE(queue_.flush(5s));
  screen_->stuck = true;
  std::string all = "before\n";
  for (int i = 0; i < 300; ++i) {
    push("entry " + std::to_string(i));
    all += "entry " + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(queue_.flush(5s));
  EXPECT_EQ(messages(readAll(file_)), all);
  EXPECT_EQ(messages(screen_->text()), "before\n");

  // The console takes output again and the next entry follows the count.
  screen_->stuck = false;
  push("after");
  ASSERT_TRUE(queue_.flush(5s));
  EXPECT_EQ(messages(screen_->text()),
            "before\n"
            "Console output resumed: 300 log entries were not shown; they are in the log file\n"
            "after\n");
  EXPECT_EQ(messages(readAll(file_)), all + "after\n");
}

TEST_F(LogQueueTest, TheCountComesWithoutAFurtherEntry) {
  screen_->stuck = true;
  push("missed");
  ASSERT_TRUE(queue_.flush(5s));
  screen_->stuck = false;
  EXPECT_EQ(consoleOnceItShows("resumed"),
            "Console output resumed: 1 log entry was not shown; it is in the log file\n");
}

TEST_F(LogQueueTest, NewOutputsTakeOverAfterWhatWasQueuedForTheOldOnes) {
  push("old");
  auto newScreen = std::make_shared<StandInConsole::Screen>();
  queue_.setOutputs({std::make_unique<StandInConsole>(newScreen), nullptr});
  push("new");
  ASSERT_TRUE(queue_.flush(5s));
  EXPECT_EQ(messages(screen_->text()), "old\n");
  EXPECT_EQ(messages(readAll(file_)), "old\n");
  EXPECT_EQ(messages(newScreen->text()), "new\n");
}

TEST(NotShownLine, SaysHowManyAndWhereTheyAre) {
  const struct {
    std::uint64_t count;
    bool inLogFile;
    const char* line;
  } cases[] = {
      {1, true, "Console output resumed: 1 log entry was not shown; it is in the log file"},
      {2, true, "Console output resumed: 2 log entries were not shown; they are in the log file"},
      {7, false, "Console output resumed: 7 log entries were not shown"},
  };
  for (const auto& c : cases) EXPECT_EQ(notShownLine(c.count, c.inLogFile), c.line) << c.count;
}

}  // namespace
}  // namespace velmora
