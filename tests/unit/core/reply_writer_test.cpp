// A reply that the handler completes early goes out with exactly the bytes
// it would have had at the handler's return, and nothing follows it.
#include <gtest/gtest.h>

#include <string>

#include "core/reply_writer.hpp"
#include "support/run_task.hpp"

namespace velmora {
namespace {

using testing::runTask;

// The connection's side: keeps every byte written to it.
class WireSink : public ReplySink {
 public:
  Task<bool> writeAll(Buffers buffers) override {
    for (const auto& b : buffers) wire.append(static_cast<const char*>(b.data()), b.size());
    co_return true;
  }
  bool clientGone() const override { return false; }
  void limitSendBuffer(std::size_t) override {}

  std::string wire;
};

struct ReplyCase {
  const char* name;
  bool head;
  int versionMinor;
  bool keepAlive;
  int status;
  std::string body;
  bool streamed;  // flushed once before the end
};

const ReplyCase replyCases[] = {
    {"json keep-alive", false, 1, true, 200, "{\"weight\":1.5}\n", false},
    {"error closing", false, 1, false, 500, "Error reading\n", false},
    {"HTTP/1.0 keep-alive", false, 0, true, 503, "busy\n", false},
    {"HEAD", true, 1, true, 200, "{}\n", false},
    {"empty body", false, 1, true, 204, "", false},
    {"streamed chunked", false, 1, true, 200, "part\n", true},
    {"streamed HTTP/1.0", false, 0, true, 200, "part\n", true},
};

// Writes the case's reply; the Date is fixed so that both runs match.
Task<void> writeReply(ReplyWriter& w, const ReplyCase& c) {
  w.header().set("Date", "Thu, 01 Jan 2026 00:00:00 GMT");
  w.header().set("Content-Type", "text/plain");
  w.writeHeader(c.status);
  w.write(c.body);
  if (c.streamed) {
    co_await w.flush();
    w.write(c.body);
  }
}

TEST(ReplyWriter, CompletedEarlySendsTheSameBytesAndNothingAfter) {
  for (const auto& c : replyCases) {
    SCOPED_TRACE(c.name);
    WireSink atReturn;
    ReplyWriter returned(atReturn, c.head, c.versionMinor, c.keepAlive);
    bool returnedSent = runTask([&]() -> Task<bool> {
      co_await writeReply(returned, c);
      co_return co_await returned.finish();
    }());

    WireSink early;
    ReplyWriter completed(early, c.head, c.versionMinor, c.keepAlive);
    std::string wireAtCompletion;
    bool laterWrite = true, laterFlush = true, finished = false;
    bool completedSent = runTask([&]() -> Task<bool> {
      co_await writeReply(completed, c);
      bool sent = co_await completed.complete();
      wireAtCompletion = early.wire;
      laterWrite = completed.write("late");
      laterFlush = co_await completed.send("late");
      finished = co_await completed.finish();
      co_return sent;
    }());

    EXPECT_TRUE(returnedSent);
    EXPECT_TRUE(completedSent);
    EXPECT_EQ(wireAtCompletion, atReturn.wire);
    EXPECT_EQ(early.wire, atReturn.wire);
    EXPECT_FALSE(laterWrite);
    EXPECT_FALSE(laterFlush);
    EXPECT_TRUE(finished);
    EXPECT_EQ(completed.keepAlive(), returned.keepAlive());
  }
}

TEST(ReplyWriter, AFailureAfterCompletionWritesNoSecondReply) {
  WireSink sink;
  ReplyWriter w(sink, false, 1, true);
  runTask([&]() -> Task<void> {
    w.writeHeader(200);
    w.write("done\n");
    co_await w.complete();
  }());
  std::string sent = sink.wire;
  EXPECT_FALSE(w.restartForError());
  EXPECT_FALSE(w.keepAlive());
  EXPECT_TRUE(runTask(w.finish()));
  EXPECT_EQ(sink.wire, sent);
}

}  // namespace
}  // namespace velmora
