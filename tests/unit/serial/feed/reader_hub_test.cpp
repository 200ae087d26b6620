// The hub's turns between a port's reader and the reads that open the port
// for themselves (no reader runs, or it has lost the port): neither finds
// the other busy, whichever comes first.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "hub_fixture.hpp"
#include "platform/serial_device.hpp"
#include "serial/feed/reader_hub.hpp"
#include "support/pty_scale.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::Feed;
using testing::feedRequest;
using testing::HubClock;
using testing::ServiceIo;
using testing::waitUntilRunning;

// A read of the port at `path` that opens it for itself, as a
// /serial/weight does while no reader has the port.
struct OwnRead {
  OwnRead(ServiceIo& io, ReaderHub& hub, const std::string& path)
      : request(feedRequest(path)), port{path, path, true} {
    tapped = io.run(hub.tap(request, port, tap, true));
    EXPECT_FALSE(tapped.reader);
    EXPECT_TRUE(tapped.own);
  }
  // Opens the port, as the read goes on to do; the error when it can't.
  Error open(ServiceIo& io) {
    auto opened = io.run(platform::openSerialLine(port.name, serialBaudRate));
    line = std::move(opened.value);
    return opened.err;
  }
  // The read is done: the port closed, the hold let go.
  void finish() {
    line.reset();
    tapped = {};
  }

  ScaleRequest request;
  ChosenPort port;
  LineTap tap;
  ReaderHub::Tapped tapped;
  std::unique_ptr<platform::SerialLine> line;
};

bool becomes(const std::function<bool()>& holds, HubClock::duration within) {
  for (auto until = HubClock::now() + within; HubClock::now() < until;) {
    if (holds()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return holds();
}

TEST(ReaderHub, AFeedWaitsForTheReadThatHoldsThePortAndReadsComingMeanwhileWaitForTheFeed) {
  testing::PtyScale scale;
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  OwnRead read(io, hub, scale.path());
  ASSERT_FALSE(read.open(io));

  // The feed joins while the read holds the port: its reader waits.
  Feed feed(io, hub, scale.path());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(feed.reader->phase(), PortReader::Phase::opening);
  EXPECT_FALSE(feed.reader->openErr());
  // A read that comes now waits for the feed's reader, not for the port.
  LineTap later;
  auto tapped = std::async(std::launch::async,
                           [&] { return io.run(hub.tap(feed.request, feed.port, later, true)); });
  EXPECT_EQ(tapped.wait_for(200ms), std::future_status::timeout);

  read.finish();
  waitUntilRunning(*feed.reader);
  EXPECT_FALSE(feed.reader->openErr());
  EXPECT_EQ(tapped.get().reader, feed.reader);
  feed.reader->detach(later);
  EXPECT_TRUE(scale.exclusive());
  std::this_thread::sleep_for(150ms);  // the line's quiet after the open shows
  scale.send("ST,GS,+0001.00kg\r\n");
  auto events = feed.events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].starts_with("event: weight")) << events[1];
}

TEST(ReaderHub, ALostReaderLeavesThePortBackToTheReadThatHoldsIt) {
  testing::TempDir dir;
  const std::string link = (dir.path() / "ttyV0").string();
  auto gone = std::make_unique<testing::PtyScale>();
  std::filesystem::create_symlink(gone->path(), link);
  ReaderHub hub;  // outlives the readers, which the io_context runs
  ServiceIo io;
  Feed feed(io, hub, link);
  waitUntilRunning(*feed.reader);

  // The port goes away, as a pulled USB adapter does: the reader has lost it.
  std::filesystem::remove(link);
  gone.reset();
  ASSERT_TRUE(becomes([&] { return feed.reader->facts().state == "lost"; }, 5s));

  // A read opens the port itself, and the port comes back while it holds it.
  OwnRead read(io, hub, link);
  testing::PtyScale back;
  std::filesystem::create_symlink(back.path(), link);
  // The reader tries the port every second, but not while the read holds
  // it (the read opens it only now: a reader that took it first would
  // have made it busy).
  EXPECT_FALSE(becomes([&] { return back.exclusive(); }, 2500ms));
  ASSERT_FALSE(read.open(io));

  read.finish();
  EXPECT_TRUE(becomes([&] { return back.exclusive(); }, 3s));
  std::this_thread::sleep_for(150ms);
  back.send("ST,GS,+0002.00kg\r\n");
  EXPECT_TRUE(becomes([&] { return feed.reader->facts().state == "reading"; }, 5s));
}

}  // namespace
}  // namespace velmora

#endif
