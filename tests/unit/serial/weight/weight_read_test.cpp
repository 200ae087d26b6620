// The read loop against a line whose scale keeps time: where the first
// frame after the open begins, for scales that send by themselves, slowly,
// after a quiet line, or when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/timer.hpp"
#include "serial/weight/weight_read.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Bytes that reach the line a time after the open.
struct Arrival {
  milliseconds at;
  std::string bytes;
};

// `bytes` one at a time, the first at `from`, then one every `step`.
std::vector<Arrival> byteByByte(const std::string& bytes, milliseconds from, milliseconds step) {
  std::vector<Arrival> arrivals;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    arrivals.push_back({from + step * static_cast<int>(i), bytes.substr(i, 1)});
  return arrivals;
}

// A line whose scale sends `arrivals` (times from the discard of the input,
// which is where the read loop starts) and answers each write with
// `answer` after `answerDelay`.
class ScriptedLine : public platform::SerialLine {
 public:
  ScriptedLine(std::vector<Arrival> arrivals, std::string answer, milliseconds answerDelay)
      : arrivals_(std::move(arrivals)), answer_(std::move(answer)), answerDelay_(answerDelay) {}

  Task<platform::SerialRead> read(char* buffer, std::size_t size, milliseconds timeout) override {
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
      std::string due;
      while (!arrivals_.empty() && opened_ + arrivals_.front().at <= Clock::now() &&
             due.size() + arrivals_.front().bytes.size() <= size) {
        due += arrivals_.front().bytes;
        arrivals_.erase(arrivals_.begin());
      }
      if (!due.empty()) {
        std::memcpy(buffer, due.data(), due.size());
        co_return platform::SerialRead{due.size(), {}, false};
      }
      if (Clock::now() >= until) co_return platform::SerialRead{0, {}, true};
      Clock::time_point next = arrivals_.empty() ? until : opened_ + arrivals_.front().at;
      co_await platform::sleepUntil(std::min(until, next));
    }
  }

  Task<Error> write(std::string_view bytes, milliseconds) override {
    written_ += bytes;
    if (!answer_.empty()) {
      Arrival reply{elapsed() + answerDelay_, answer_};
      auto later = std::find_if(arrivals_.begin(), arrivals_.end(),
                                [&](const Arrival& a) { return a.at > reply.at; });
      arrivals_.insert(later, reply);
    }
    co_return Error();
  }

  Error discardInput() override {
    opened_ = Clock::now();
    return {};
  }

  const std::string& written() const { return written_; }

 private:
  milliseconds elapsed() const {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - opened_);
  }

  std::vector<Arrival> arrivals_;
  std::string answer_;
  milliseconds answerDelay_;
  Clock::time_point opened_ = Clock::now();
  std::string written_;
};

// What a read ended with: the frame answered, if any, and the error's text.
struct ReadEnd {
  std::optional<std::string> frame;
  std::string err;
};

Task<ReadEnd> readOnce(platform::SerialLine& line, WeightOptions options) {
  WeightRead read = co_await readWeight(line, options, milliseconds(4000));
  const auto& answer = read.choice.answer();
  co_return ReadEnd{answer ? std::optional(answer->frame) : std::nullopt,
                    read.err ? read.err.message() : ""};
}

TEST(ReadWeight, FirstFrameBeginsWhereTheLineShowsIt) {
  const std::string sics = "S S     100.00 g\r\n";
  struct Case {
    std::string name;
    std::string ask;
    std::vector<Arrival> arrivals;
    std::string answer;  // to each ask
    milliseconds answerDelay;
    std::optional<std::string> frame;  // the frame answered
  };
  const Case cases[] = {
      {"bytes soon after the open may be a tail",
       "",
       {{milliseconds(5), "34kg\r\n"}, {milliseconds(60), "ST,GS,+0012.34kg\r\n"}},
       "",
       {},
       "ST,GS,+0012.34kg"},
      {"a print-key scale after a quiet line",
       "",
       {{milliseconds(300), "ST,GS,+00"}, {milliseconds(316), "12.34kg\r\n"}},
       "",
       {},
       "ST,GS,+0012.34kg"},
      {"a scale at 150 ms a byte: the quiet before a byte proves nothing",
       "",
       byteByByte("34kg\r\n+12.34kg\r\n", milliseconds(150), milliseconds(150)),
       "",
       {},
       "+12.34kg"},
      {"asked, quiet: the answer that follows at once",
       "SI\r\n",
       {},
       sics,
       milliseconds(20),
       "S S     100.00 g"},
      {"asked while sending by itself: neither the tail nor a frame begun before the ask",
       "SI\r\n",
       {{milliseconds(5), "0.00 g\r\n"},
        {milliseconds(40), "S S     2.00 g\r\n"},
        {milliseconds(90), "S S  "},
        {milliseconds(110), "   3.00 g\r\n"},
        {milliseconds(200), "S S     4.00 g\r\n"}},
       "",
       {},
       "S S     4.00 g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLine line(c.arrivals, c.answer, c.answerDelay);
    WeightOptions options;
    options.ask = c.ask;
    ReadEnd end = testing::runTask(readOnce(line, options));
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(end.frame, c.frame);
    // Asked once: the first answer counts, also from a balance that answers at once.
    EXPECT_EQ(line.written(), c.ask);
  }
}

}  // namespace
}  // namespace velmora
