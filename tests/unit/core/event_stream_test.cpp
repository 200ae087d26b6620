// The lines of a Server-Sent Events stream, as a browser's EventSource
// reads them.
#include <gtest/gtest.h>

#include "core/event_stream.hpp"
#include "support/recording_writer.hpp"

namespace velmora {
namespace {

TEST(EventStream, Events) {
  struct Case {
    std::string type, data;
    std::optional<std::uint64_t> id;
    std::string want;
  };
  const Case cases[] = {
      {"weight", R"({"weight":1.5})", 7, "event: weight\nid: 7\ndata: {\"weight\":1.5}\n\n"},
      {"state", R"({"state":"quiet"})", std::nullopt,
       "event: state\ndata: {\"state\":\"quiet\"}\n\n"},
      // Each line of the data is a data line of its own, whatever ends it.
      {"x", "a\nb\r\nc\rd", std::nullopt, "event: x\ndata: a\ndata: b\ndata: c\ndata: d\n\n"},
      {"x", "a\n", std::nullopt, "event: x\ndata: a\ndata: \n\n"},
      {"x", "", std::nullopt, "event: x\ndata: \n\n"},
      // A line break can't end the type early and start a field of its own.
      {"we\r\nid: 9", "1", 2, "event: weid: 9\nid: 2\ndata: 1\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventStreamEvent(c.type, c.data, c.id), c.want) << c.data;
}

TEST(EventStream, RetryCommentAndHeaders) {
  EXPECT_EQ(eventStreamRetry(std::chrono::milliseconds(1000)), "retry: 1000\n\n");
  EXPECT_EQ(eventStreamComment("keep-alive"), ": keep-alive\n");
  EXPECT_EQ(eventStreamComment("a\nb"), ": ab\n");
  testing::RecordingWriter w;
  w.header().set("Content-Type", "text/plain");
  beginEventStream(w);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header().get("Content-Type"), "text/event-stream");
  EXPECT_EQ(w.header().get("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace velmora
