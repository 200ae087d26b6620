// A port's reader against a pseudo-terminal standing in for a scale: every
// frame to every client in order, how an asked balance is asked, the bytes
// a read beside the feed gets, and the port let go when the last client
// leaves.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hub_fixture.hpp"
#include "serial/feed/reader_hub.hpp"
#include "support/pty_scale.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Feed;
using testing::feedRequest;
using testing::ServiceIo;
using testing::waitUntilRunning;

// "frame@id" of a weight event, "state:name" of a state event.
std::string shortForm(const std::string& event) {
  std::smatch m;
  if (std::regex_search(event, m, std::regex(R"re(^event: weight\nid: (\d+)\n.*"frame":"([^"]*)")re")))
    return m[2].str() + "@" + m[1].str();
  if (std::regex_search(event, m, std::regex(R"re(^event: state\n.*"state":"([a-z]+)")re")))
    return "state:" + m[1].str();
  return "?" + event;
}

TEST(PortReader, EveryFrameToEveryClientInOrder) {
  testing::PtyScale scale;
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  Feed first(io, hub, scale.path());
  Feed second(io, hub, scale.path());
  EXPECT_EQ(first.reader, second.reader);  // one reader, one open of the port
  waitUntilRunning(*first.reader);
  std::this_thread::sleep_for(150ms);  // the line's quiet after the open shows
  // Frames in pieces that do not follow their ends, and three in one write.
  scale.send("ST,GS,+0001.00kg\r\nST,GS,+00");
  std::this_thread::sleep_for(20ms);
  scale.send("02.00kg\r\n");
  std::this_thread::sleep_for(20ms);
  scale.send("ST,GS,+0003.00kg\r\nST,GS,+0004.00kg\r\nST,GS,+0005.00kg\r\n");
  const std::vector<std::string> want = {"state:reading", "ST,GS,+0001.00kg@1",
                                         "ST,GS,+0002.00kg@2", "ST,GS,+0003.00kg@3",
                                         "ST,GS,+0004.00kg@4", "ST,GS,+0005.00kg@5"};
  for (Feed* feed : {&first, &second}) {
    std::vector<std::string> got;
    for (const std::string& event : feed->events(want.size())) got.push_back(shortForm(event));
    EXPECT_EQ(got, want);
  }
  EXPECT_TRUE(scale.exclusive());
  EXPECT_EQ(scale.received(), "");  // a feed without ?ask= writes nothing to the scale
}

TEST(PortReader, TheLastClientLeavingClosesThePort) {
  testing::PtyScale scale;
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  auto feed = std::make_unique<Feed>(io, hub, scale.path());
  waitUntilRunning(*feed->reader);
  EXPECT_TRUE(scale.exclusive());
  std::shared_ptr<PortReader> reader = feed->reader;
  feed.reset();
  for (auto until = Clock::now() + 2s; Clock::now() < until && scale.exclusive();)
    std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(scale.exclusive());
  for (auto until = Clock::now() + 2s; Clock::now() < until;) {
    if (reader->phase() == PortReader::Phase::ended) break;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(reader->phase(), PortReader::Phase::ended);
}

// The times at which the scale heard "SI" during `wait`; answering each
// at once with a frame when `answer`.
std::vector<Clock::time_point> asks(testing::PtyScale& scale, Clock::duration wait, bool answer) {
  std::vector<Clock::time_point> heard;
  std::string pending;
  for (auto until = Clock::now() + wait; Clock::now() < until;) {
    pending += scale.received();
    for (std::size_t at; (at = pending.find("SI\r\n")) != std::string::npos;) {
      pending.erase(0, at + 4);
      heard.push_back(Clock::now());
      if (answer) scale.send("S S     1.00 g\r\n");
    }
    std::this_thread::sleep_for(1ms);
  }
  return heard;
}

std::vector<long> gapsMs(const std::vector<Clock::time_point>& times) {
  std::vector<long> gaps;
  for (std::size_t i = 1; i < times.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1])
                       .count());
  return gaps;
}

TEST(PortReader, AsksAgainWhenAnsweredOrAfterTheInterval) {
  testing::PtyScale scale;
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  Feed feed(io, hub, scale.path(), "sics");
  waitUntilRunning(*feed.reader);
  // Unanswered: every askInterval.
  for (long gap : gapsMs(asks(scale, 1600ms, false))) {
    EXPECT_GE(gap, 450);
    EXPECT_LE(gap, 700);
  }
  // Answered: as soon as the answer has come, but not sooner than 100 ms
  // after the last ask (seen here a little late or early, as the test
  // looks every millisecond or so).
  std::vector<long> gaps = gapsMs(asks(scale, 1000ms, true));
  ASSERT_GE(gaps.size(), 4u);
  for (std::size_t i = 1; i < gaps.size(); ++i) {
    EXPECT_GE(gaps[i], 80);
    EXPECT_LT(gaps[i], 400);
  }
  // Each answer is an event (after "reading", and "quiet" if the line was
  // silent for long enough before the first answer).
  std::vector<std::string> weights;
  for (const std::string& event : feed.events(5))
    if (event.starts_with("event: weight")) weights.push_back(shortForm(event));
  ASSERT_GE(weights.size(), 2u);
  EXPECT_EQ(weights[0], "S S     1.00 g@1");
  EXPECT_EQ(weights[1], "S S     1.00 g@2");
}

TEST(PortReader, AReadBesideTheFeedGetsWhatComesAfterIt) {
  testing::PtyScale scale;
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  Feed feed(io, hub, scale.path());
  waitUntilRunning(*feed.reader);
  std::this_thread::sleep_for(150ms);
  scale.send("ST,GS,+0001.00kg\r\n");
  ASSERT_EQ(feed.events(2).size(), 2u);  // read: the reader is between frames

  LineTap tap;
  auto tapped = io.run(hub.tap(feed.request, feed.port, tap, true));
  ASSERT_EQ(tapped.reader, feed.reader);
  EXPECT_TRUE(tap.startsAtFrame);
  scale.send("ST,GS,+0002.00kg\r\n");
  auto came = io.run(feed.reader->nextReads(tap, Clock::now() + 5s));
  feed.reader->detach(tap);
  std::string bytes;
  for (const std::string& read : came.reads) bytes += read;
  EXPECT_EQ(bytes.substr(0, 18), "ST,GS,+0002.00kg\r\n");

  // A read that asks the scale differently is refused.
  LineTap asking;
  ScaleRequest asked = feedRequest(scale.path(), "sics");
  auto refused = io.run(hub.tap(asked, feed.port, asking, true));
  EXPECT_FALSE(refused.reader);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal.statusReply()->status, 409);
  EXPECT_EQ(refused.refusal.message(), "Port " + scale.path() +
                                           " is being read by a live feed that does not ask the "
                                           "scale");
}

}  // namespace
}  // namespace velmora

#endif
