// Frames out of a byte stream: whole frames only, the same whatever pieces
// the reads deliver, and nothing from before the first boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/weight/frame_reader.hpp"

namespace velmora {
namespace {

using Frames = std::vector<std::string>;
using Start = FrameReader::Start;

Frames readAll(Start start, const std::vector<std::string>& chunks) {
  FrameReader reader(start);
  Frames frames;
  for (const auto& chunk : chunks) {
    auto more = reader.feed(chunk);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  return frames;
}

const std::string toledo = "\x02,0 001234000000\r";

TEST(FrameReader, CutsFramesAtTheirBoundaries) {
  struct Case {
    std::string name;
    Start start;
    std::string bytes;
    Frames frames;
  };
  const Case cases[] = {
      {"tail before the first line end dropped",
       Start::midStream,
       "2.34kg\r\nST,GS,+0012.34kg\r\nST,GS,+0012.35kg\r\n",
       {"ST,GS,+0012.34kg", "ST,GS,+0012.35kg"}},
      {"a whole first line may be a tail too", Start::midStream, "  12.5 kg\r\n", {}},
      {"asked scale: the first line counts",
       Start::atBoundary,
       "S S     100.00 g\r\n",
       {"S S     100.00 g"}},
      {"CR, LF and CRLF end lines",
       Start::atBoundary,
       "a\rb\nc\r\nd\n\re\r",
       {"a", "b", "c", "d", "e"}},
      {"line without its end is no frame", Start::atBoundary, "a\r\nST,GS,+12", {"a"}},
      {"STX starts a frame, CR ends it; checksum byte skipped",
       Start::midStream,
       "01234000000\r\x5b" + toledo + "\x5b" + toledo + "\x5b",
       {toledo, toledo}},
      {"STX frame without a checksum", Start::midStream, "0\r" + toledo + toledo, {toledo, toledo}},
      {"STX to ETX",
       Start::midStream,
       "1D\x03\x02+00123421D\x03\x02+00123421D\x03",
       {"\x02+00123421D\x03", "\x02+00123421D\x03"}},
      {"STX frame ended by LF",
       Start::atBoundary,
       "\x02"
       "ST,+1\n",
       {"\x02"
        "ST,+1\n"}},
      {"STX drops a line in progress", Start::atBoundary, "abc\x02xyz\r", {"\x02xyz\r"}},
      {"STX restarts an STX frame",
       Start::atBoundary,
       "\x02"
       "ab\x02"
       "cd\x03",
       {"\x02"
        "cd\x03"}},
      {"= frames end at the next =",
       Start::midStream,
       "00.3000=000.3000=00.1000-=000.3",
       {"=000.3000", "=00.1000-"}},
      {"= inside a line is text", Start::atBoundary, "W=12.5\r\n", {"W=12.5"}},
      {"= frame cut by a line end was part of a line",
       Start::midStream,
       "x=12\r\nW=3\r\n",
       {"W=3"}},
      {"STX drops a = frame in progress", Start::midStream, "=000.3000" + toledo, {toledo}},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.start, {c.bytes}), c.frames) << c.name;
}

TEST(FrameReader, SameFramesWhereverTheReadsSplitTheBytes) {
  const std::string streams[] = {
      "0012.34kg\r\nST,GS,+0012.34kg\r\nUS,NT,-   1.20 kg\r\n\r\n",
      "9\r" + toledo + "\x7f" + toledo + "\x02+00123421D\x03",
      "3000=000.3000=00.1000-=000.3000=",
      "A=1\n\x02"
      "abc\rS S 1 g\r\n=12\r\n",
  };
  for (const auto& stream : streams) {
    Frames whole = readAll(Start::midStream, {stream});
    ASSERT_FALSE(whole.empty()) << stream;
    for (std::size_t i = 0; i <= stream.size(); ++i)
      for (std::size_t j = i; j <= stream.size(); ++j)
        ASSERT_EQ(readAll(Start::midStream,
                          {stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)}),
                  whole)
            << ::testing::PrintToString(stream) << " split at " << i << ", " << j;
  }
}

TEST(FrameReader, DropsFramesLongerThanItsBound) {
  const std::string longLine(FrameReader::maxFrameBytes + 1, '1');
  const std::string longestLine(FrameReader::maxFrameBytes, '2');
  EXPECT_EQ(readAll(Start::atBoundary, {longLine + "\r\n1 kg\r\n"}), Frames{"1 kg"});
  EXPECT_EQ(readAll(Start::atBoundary, {longLine + "more\r\n1 kg\r\n"}), Frames{"1 kg"});
  EXPECT_EQ(readAll(Start::atBoundary, {longestLine + "\r\n"}), Frames{longestLine});
  EXPECT_EQ(readAll(Start::atBoundary, {"\x02" + longLine + "\r1 kg\r"}), Frames{"1 kg"});
  EXPECT_EQ(readAll(Start::atBoundary, {"=" + longLine + "=000.3000="}), Frames{"=000.3000"});

  // A megabyte without a boundary leaves the reader ready for the next frame.
  FrameReader reader(Start::atBoundary);
  for (int i = 0; i < 1024; ++i) EXPECT_TRUE(reader.feed(std::string(1024, 'x')).empty());
  EXPECT_EQ(reader.feed("\r\n1 kg\r\n"), Frames{"1 kg"});
}

TEST(FrameReader, BoundaryMarkedByTheCaller) {
  FrameReader reader(Start::midStream);
  EXPECT_TRUE(reader.feed("S S 1 g\r\nS S 2").empty());
  reader.markFrameBoundary();  // the unfinished "S S 2" goes
  EXPECT_EQ(reader.feed("S S 3 g\r\n"), Frames{"S S 3 g"});
}

// What the read loop tells the reader besides the bytes: "<quiet>" the
// line was quiet long enough for a boundary (markFrameBoundary), "<pause>"
// the line paused that long before the next bytes (notePause), "<drop>" the
// frame under way must not count (dropFrameInProgress).
Frames readSteps(const std::vector<std::string>& steps) {
  FrameReader reader(Start::midStream);
  Frames frames;
  for (const auto& step : steps) {
    if (step == "<quiet>") {
      reader.markFrameBoundary();
    } else if (step == "<pause>") {
      reader.notePause();
    } else if (step == "<drop>") {
      reader.dropFrameInProgress();
    } else {
      auto more = reader.feed(step);
      frames.insert(frames.end(), more.begin(), more.end());
    }
  }
  return frames;
}

TEST(FrameReader, BoundaryFromQuietHoldsOnlyForAFrameWithoutPauses) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    Frames frames;
  };
  const Case cases[] = {
      {"a frame after the quiet counts", {"<quiet>", "S S 1 g\r\n"}, {"S S 1 g"}},
      {"the quiet before its first byte is no pause inside it",
       {"<quiet>", "<pause>", "S S 1 g\r\n"},
       {"S S 1 g"}},
      {"a scale slower than the quiet: the tail after it is dropped, the next line counts",
       {"<quiet>", "3", "<pause>", "4kg\r\n", "+12", "<pause>", ".34kg\r\n"},
       {"+12.34kg"}},
      {"a pause inside a line after a seen boundary is the scale's own",
       {"\r\n", "S S", "<pause>", " 1 g\r\n"},
       {"S S 1 g"}},
      {"only the first line after the quiet is checked",
       {"<quiet>", "a\r\n", "b", "<pause>", "c\r\n"},
       {"a", "bc"}},
      {"STX after the quiet is a start of its own", {"<quiet>", "\x02" "ab", "<pause>", "cd\x03"},
       {"\x02" "abcd\x03"}},
      {"and so is =", {"<quiet>", "=000.", "<pause>", "3000=0"}, {"=000.3000"}},
      {"a dropped line: the rest is a tail", {"\r\nS S 10", "<drop>", "0.00 g\r\nS S 2 g\r\n"},
       {"S S 2 g"}},
      {"a dropped STX frame", {"\r\x02" "abc", "<drop>", "d\x03\x02xy\x03"}, {"\x02xy\x03"}},
      {"a dropped = frame", {"=000.3", "<drop>", "000=000.3000="}, {"=000.3000"}},
      {"between frames nothing is dropped", {"\r\n", "<drop>", "S S 1 g\r\n"}, {"S S 1 g"}},
      {"nor after a quiet", {"<quiet>", "<drop>", "S S 1 g\r\n"}, {"S S 1 g"}},
  };
  for (const auto& c : cases) EXPECT_EQ(readSteps(c.steps), c.frames) << c.name;
}

TEST(FrameReader, CountsBytesAndKeepsTheFirstOnes) {
  FrameReader reader;
  EXPECT_EQ(reader.bytesReceived(), 0u);
  EXPECT_EQ(reader.firstBytes(), "");
  std::string sent;
  for (int i = 0; i < 30; ++i) {
    std::string chunk = "\x01" + std::to_string(i) + "\xff";
    sent += chunk;
    reader.feed(chunk);
  }
  reader.feed("");
  EXPECT_EQ(reader.bytesReceived(), sent.size());
  EXPECT_EQ(reader.firstBytes(), sent.substr(0, FrameReader::keptBytes));
}

}  // namespace
}  // namespace velmora
