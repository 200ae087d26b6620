// Which frame a weight request answers with, and the replies built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/weight/weight_choice.hpp"
#include "serial/weight/weight_formats.hpp"
#include "serial/weight/weight_reply.hpp"

namespace velmora {
namespace {

using Start = FrameReader::Start;

std::optional<std::string> answeredWeight(const WeightChoice& choice) {
  if (!choice.answer()) return std::nullopt;
  return choice.answer()->weight;
}

TEST(WeightChoice, AnswersWithTheNewestSuitableFrame) {
  struct Case {
    std::string name;
    bool stable;
    Start start;
    std::vector<std::string> reads;
    std::optional<std::string> weight;
  };
  const Case cases[] = {
      {"newest of several in one read",
       false,
       Start::midStream,
       {"kg\r\nST,GS,+0001.00kg\r\nUS,GS,+0002.00kg\r\nST,GS,+0003"},
       "2.00"},
      {"newest stable one",
       true,
       Start::midStream,
       {"\r\nUS,GS,+1.00kg\r\nST,GS,+2.00kg\r\nUS,GS,+3.00kg\r\n"},
       "2.00"},
      {"frame split between reads",
       false,
       Start::midStream,
       {"\r\nST,GS,+00", "12.34kg\r\n"},
       "12.34"},
      {"a later read replaces the answer",
       false,
       Start::midStream,
       {"\r\nS S 1.0 g\r\n", "S S 2.0 g\r\n"},
       "2.0"},
      {"unknown frames leave the answer",
       false,
       Start::midStream,
       {"\r\nS S 1.0 g\r\n", "hello\r\n"},
       "1.0"},
      {"the tail of a frame is no answer", false, Start::midStream, {"2.34kg\r\n"}, std::nullopt},
      {"nor a lone first frame", false, Start::midStream, {"ST,GS,+0012.34kg\r\n"}, std::nullopt},
      {"unless the stream is known to start with one",
       false,
       Start::atBoundary,
       {"S D 12.34 g\r\n"},
       "12.34"},
      {"format without stability never stable",
       true,
       Start::midStream,
       {"=000.3000=000.3000=000.3000="},
       std::nullopt},
  };
  for (const auto& c : cases) {
    WeightChoice choice(c.stable, c.start);
    for (const auto& read : c.reads) choice.feed(read);
    EXPECT_EQ(answeredWeight(choice), c.weight) << c.name;
  }
}

TEST(WeightChoice, AskedScaleAnswersOnlyWithFramesBegunAfterTheFirstAsk) {
  // "<asked>" marks the moments the scale is asked, "<quiet>" a quiet line.
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    std::optional<std::string> weight;
  };
  const Case cases[] = {
      {"a frame it sent by itself before is none",
       {"\r\nS S 1.00 g\r\n", "<asked>", "S S 2.00 g\r\n"},
       "2.00"},
      {"nor the rest of one under way", {"\r\nS S 10", "<asked>", "0.00 g\r\n"}, std::nullopt},
      {"not asked yet", {"\r\nS S 1.00 g\r\n"}, std::nullopt},
      {"a later ask drops nothing", {"<quiet>", "<asked>", "S S 1", "<asked>", "0.00 g\r\n"},
       "10.00"},
      {"the answer after a quiet line", {"<quiet>", "<asked>", "S S 100.00 g\r\n"}, "100.00"},
      {"without a quiet line first, the first bytes may be a tail",
       {"<asked>", "00.00 g\r\n"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    WeightChoice choice(false, Start::midStream, true);
    for (const auto& step : c.steps) {
      if (step == "<asked>") {
        choice.markAsked();
      } else if (step == "<quiet>") {
        choice.markFrameBoundary();
      } else {
        choice.feed(step);
      }
    }
    EXPECT_EQ(answeredWeight(choice), c.weight) << c.name;
    EXPECT_EQ(choice.anyFrame(), c.weight.has_value()) << c.name;
  }
}

TEST(WeightChoice, TellsWhyThereIsNoAnswer) {
  struct Case {
    bool stable;
    std::string bytes;
    WeightShortfall shortfall;
    std::optional<StatusReply> reply;
  };
  const Case cases[] = {
      {false, "", WeightShortfall::noBytes, std::nullopt},
      {true, "", WeightShortfall::noBytes, std::nullopt},
      {false, "\x01\xffhello\r\nworld\r\n", WeightShortfall::unrecognised,
       StatusReply{502, R"(Unrecognised scale output: "\x01\xffhello\r\nworld\r\n")"}},
      {true, "junk\r\njunk\r\n", WeightShortfall::unrecognised,
       StatusReply{502, R"(Unrecognised scale output: "junk\r\njunk\r\n")"}},
      {true, "\r\nUS,GS,+1.00kg\r\n", WeightShortfall::noStable,
       StatusReply{504, "No stable weight within 8s"}},
  };
  for (const auto& c : cases) {
    WeightChoice choice(c.stable, Start::midStream);
    choice.feed(c.bytes);
    EXPECT_FALSE(choice.answer().has_value()) << c.bytes;
    EXPECT_EQ(choice.shortfall(), c.shortfall) << c.bytes;
    Error reply = shortfallRefusal(choice);
    ASSERT_EQ(static_cast<bool>(reply), c.reply.has_value()) << c.bytes;
    if (reply) {
      EXPECT_EQ(reply.statusReply()->status, c.reply->status);
      EXPECT_EQ(reply.message(), c.reply->msg);
    }
  }
}

TEST(WeightChoice, UnrecognisedReplyQuotesOnlyTheFirstBytes) {
  WeightChoice choice(false, Start::midStream);
  for (int i = 0; i < 20; ++i) choice.feed("0123456789");
  Error reply = shortfallRefusal(choice);
  ASSERT_TRUE(reply);
  std::string first;
  while (first.size() < 64) first += "0123456789";
  EXPECT_EQ(reply.message(), "Unrecognised scale output: \"" + first.substr(0, 64) + "\"");
}

TEST(WeightReply, FieldsInOrderWithNullsAndEscapedFrame) {
  auto toledo = recogniseFrame("\x02,0 001234000000\r");
  ASSERT_TRUE(toledo.has_value());
  EXPECT_EQ(weightReplyJson("SERIAL", "/dev/ttyS0", *toledo, "2025-01-15T10:30:00+02:00"),
            R"({"source":"SERIAL","port":"/dev/ttyS0","weight":12.34,"unit":"kg","stable":true,)"
            R"("net":false,"overload":false,"format":"toledo-continuous",)"
            R"("frame":"\u0002,0 001234000000\r","timestamp":"2025-01-15T10:30:00+02:00"})");

  auto over = recogniseFrame("OL,GS,+      ");
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(weightReplyJson("USB", "COM3", *over, "t"),
            R"({"source":"USB","port":"COM3","weight":null,"unit":"","stable":null,)"
            R"("net":false,"overload":true,"format":"status-prefixed",)"
            R"("frame":"OL,GS,+      ","timestamp":"t"})");

  auto plain = recogniseFrame("  -0012.340 lb");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(weightReplyJson("SERIAL", "a\"<b>", *plain, "t"),
            R"({"source":"SERIAL","port":"a\"\u003cb\u003e","weight":-12.340,"unit":"lb",)"
            R"("stable":null,"net":null,"overload":false,"format":"plain-number",)"
            R"("frame":"  -0012.340 lb","timestamp":"t"})");
}

}  // namespace
}  // namespace velmora
