// The states a port's reader tells its clients, from the times of what the
// line gives: each change once, at the moment it happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/feed/line_watch.hpp"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Clock = LineWatch::Clock;

// One thing that happens to the line, `at` after the open.
struct Step {
  enum Kind { frame, bytes, tick, lose, reopen } kind;
  int at;  // ms
  std::string text = "";  // the bytes, or the error
};

// The states told, each as "name@ms" (with the bytes or error it tells).
std::string run(const std::vector<Step>& steps) {
  const Clock::time_point open = Clock::time_point() + std::chrono::hours(1);
  LineWatch watch;
  watch.opened(open);
  std::string told;
  for (const Step& step : steps) {
    Clock::time_point now = open + milliseconds(step.at);
    bool changed = false;
    switch (step.kind) {
      case Step::frame:
        changed = watch.heard(step.text, true, now);
        break;
      case Step::bytes:
        changed = watch.heard(step.text, false, now);
        break;
      case Step::tick:
        // The reader looks no later than nextChange() says it must.
        EXPECT_GE(watch.nextChange(), now - milliseconds(1)) << "late tick at " << step.at;
        changed = watch.tick(now);
        break;
      case Step::lose:
        changed = watch.lose(Error(step.text));
        break;
      case Step::reopen:
        watch.opened(now);
        break;
    }
    if (!changed) continue;
    told += (told.empty() ? "" : " ") + std::string(lineStateName(watch.state())) + "@" +
            std::to_string(step.at);
    if (watch.state() == LineState::unrecognised) told += "(" + watch.unrecognisedBytes() + ")";
    if (watch.state() == LineState::lost) told += "(" + watch.lostErr().message() + ")";
  }
  return told;
}

TEST(LineWatch, TellsEachChangeOnce) {
  using S = Step;
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string told;
  };
  const std::string junk = "\x01\x02junk";
  const Case cases[] = {
      {"frames arrive", {{S::frame, 100}, {S::frame, 200}, {S::tick, 1000}}, "reading@100"},
      {"nothing at all", {{S::tick, 1999}, {S::tick, 2000}, {S::tick, 5000}}, "quiet@2000"},
      {"frames stop, then come back",
       {{S::frame, 100}, {S::tick, 2099}, {S::tick, 2100}, {S::frame, 3000}},
       "reading@100 quiet@2100 reading@3000"},
      {"bytes but no frame since the open",
       {{S::bytes, 100, junk}, {S::bytes, 1500, "more"}, {S::tick, 2000}},
       "unrecognised@2000(" + junk + "more)"},
      {"frames turn into bytes that are none",
       {{S::frame, 100}, {S::bytes, 600, "abc"}, {S::bytes, 1900, "def"}, {S::tick, 2100}},
       "reading@100 unrecognised@2100(abcdef)"},
      {"unrecognised bytes stop", {{S::bytes, 100, "x"}, {S::tick, 2000}, {S::tick, 2100}},
       "unrecognised@2000(x) quiet@2100"},
      {"bytes after a quiet line count from their start",
       {{S::tick, 2000}, {S::bytes, 5000, "y"}, {S::bytes, 6500, "z"}, {S::tick, 6999},
        {S::tick, 7000}},
       "quiet@2000 unrecognised@7000(yz)"},
      {"only the first 64 bytes are told",
       {{S::bytes, 0, std::string(60, 'a')}, {S::bytes, 10, "bcdefgh"}, {S::tick, 2000}},
       "unrecognised@2000(" + std::string(60, 'a') + "bcde)"},
      {"lost, and reading again once frames come",
       {{S::frame, 100}, {S::lose, 200, "input/output error"}, {S::tick, 5000},
        {S::reopen, 6000}, {S::tick, 6500}, {S::frame, 6600}},
       "reading@100 lost@200(input/output error) reading@6600"},
      {"lost once, however often it fails",
       {{S::lose, 100, "gone"}, {S::reopen, 1100}, {S::lose, 1200, "gone again"}},
       "lost@100(gone)"},
      {"reopened but silent", {{S::lose, 100, "gone"}, {S::reopen, 1100}, {S::tick, 3100}},
       "lost@100(gone) quiet@3100"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.told) << c.name;
}

}  // namespace
}  // namespace velmora
