// What a live feed's client reads: the state events' JSON.
#include <gtest/gtest.h>

#include "serial/feed/feed_events.hpp"

namespace velmora {
namespace {

TEST(FeedEvents, StateEvents) {
  using Clock = LineWatch::Clock;
  const Clock::time_point open;
  struct Case {
    std::string name;
    void (*make)(LineWatch&, Clock::time_point);
    std::string data;
  };
  const Case cases[] = {
      {"reading",
       [](LineWatch& w, Clock::time_point t) { w.heard("ST,GS,+1.00kg\r\n", true, t); },
       R"({"source":"USB","port":"COM3","state":"reading","timestamp":"T"})"},
      {"quiet", [](LineWatch& w, Clock::time_point t) { w.tick(t + stateDelay); },
       R"({"source":"USB","port":"COM3","state":"quiet","timestamp":"T"})"},
      {"unrecognised, with its bytes quoted as the 502 reply quotes them",
       [](LineWatch& w, Clock::time_point t) {
         w.heard("\x01\xff<junk>\r\n", false, t + stateDelay / 2);
         w.tick(t + stateDelay);
       },
       R"({"source":"USB","port":"COM3","state":"unrecognised",)"
       R"("output":"\"\\x01\\xff\u003cjunk\u003e\\r\\n\"","timestamp":"T"})"},
      {"lost", [](LineWatch& w, Clock::time_point) { w.lose(Error("Serial port not found")); },
       R"({"source":"USB","port":"COM3","state":"lost","error":"Serial port not found",)"
       R"("timestamp":"T"})"},
  };
  for (const auto& c : cases) {
    LineWatch watch;
    watch.opened(open);
    c.make(watch, open);
    EXPECT_EQ(stateEvent("USB", "COM3", watch, "T"), "event: state\ndata: " + c.data + "\n\n")
        << c.name;
  }
}

}  // namespace
}  // namespace velmora
