// Several clients of the live streams at once, as the server runs them: each
// handler on a strand of its own, on a pool of threads, against the
// stand-in ffmpeg (tests/support/programs/stream_ffmpeg), which writes a
// file per start so that the starts can be counted.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <utility>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "camera/endpoints/snapshot_handlers.hpp"
#include "camera/endpoints/stream_handlers.hpp"
#include "platform/timer.hpp"
#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/temp_dir.hpp"
#include "unit/camera/stand_in_frames.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::helperProgram;
using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;
using testing::setEnv;
using testing::standInFrames;
using testing::TempDir;

const std::string login = "host=127.0.0.1&user=admin&pass=s3cret";
const std::string stream = "/camera/stream?" + login;

// How many whole parts of `size` the body is; -1 when it is anything else.
int wholeParts(const std::string& body, std::size_t size) {
  std::size_t one = standInFrames(1, size).size();
  if (body.size() % one != 0 || body != standInFrames(body.size() / one, size)) return -1;
  return static_cast<int>(body.size() / one);
}

// A client whose first write takes `stall` to be taken, as a slow network
// would.
class StallingWriter : public RecordingWriter {
 public:
  explicit StallingWriter(std::chrono::milliseconds stall) : stall_(stall) {}
  Task<bool> flush() override {
    if (stall_ > 0ms) co_await platform::sleepFor(std::exchange(stall_, 0ms));
    co_return co_await RecordingWriter::flush();
  }

 private:
  std::chrono::milliseconds stall_;
};

struct RunningClient;
using RunningClients = std::deque<RunningClient>;
// Something that has happened, asked on the test's thread.
using Event = std::function<bool(const RunningClients&)>;

struct Client {
  Handler handler;
  std::string target;
  std::chrono::milliseconds arrive{0};
  std::chrono::milliseconds leave{0};  // 0: stays until its reply ends
  std::chrono::milliseconds stall{0};
  // Instead of the clock, the client may come once `arriveOn` has happened
  // and leave once `leaveOn` has, however slow the machine.
  Event arriveOn{};
  Event leaveOn{};
};

// What one client got.
struct ClientReply {
  int status = 0;
  Headers sentHeaders;
  std::string body;
  std::chrono::steady_clock::duration took{};
};

// One client while it runs.
struct RunningClient {
  explicit RunningClient(const Client& c) : plan(c), w(c.stall), r(makeRequest("GET", c.target)) {}
  Client plan;
  StallingWriter w;
  Request r;
  asio::cancellation_signal leaving;
  std::chrono::steady_clock::duration took{};
  std::atomic<bool> ended = false;
};

Task<void> serve(RunningClient& o) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await platform::sleepFor(o.plan.arrive);
  auto start = std::chrono::steady_clock::now();
  co_await o.plan.handler(o.w, o.r);
  o.took = std::chrono::steady_clock::now() - start;
  o.ended = true;
}

void leave(RunningClient& o) { o.leaving.emit(asio::cancellation_type::terminal); }

// Runs the clients side by side on three threads until every one has
// ended; a client that leaves does so as the server sees it (the handler's
// coroutine cancelled).
std::vector<ClientReply> runClients(const std::vector<Client>& clients) {
  // Declared after the io_context, so gone before it.
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  RunningClients outcomes;
  std::deque<asio::steady_timer> leaveTimers;
  std::vector<std::pair<RunningClient*, asio::strand<asio::io_context::executor_type>>> waiting;
  for (const Client& c : clients) {
    RunningClient& o = outcomes.emplace_back(c);
    auto strand = asio::make_strand(io);
    if (c.arriveOn || c.leaveOn) {
      waiting.emplace_back(&o, strand);
    } else {
      asio::co_spawn(strand, serve(o), asio::bind_cancellation_slot(o.leaving.slot(), asio::detached));
    }
    if (c.leave > 0ms) {
      auto& timer = leaveTimers.emplace_back(strand, c.leave);
      timer.async_wait([&o](const boost::system::error_code& ec) {
        if (!ec) leave(o);
      });
    }
  }
  std::vector<std::thread> pool;
  for (int i = 0; i < 3; ++i) pool.emplace_back([&io] { io.run(); });
  // The clients that come and go on events: asked every 10 ms.
  std::vector<bool> arrived(waiting.size()), left(waiting.size());
  for (bool pending = true; pending;) {
    pending = false;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      auto& [o, strand] = waiting[i];
      if (!arrived[i] && (!o->plan.arriveOn || o->plan.arriveOn(outcomes))) {
        arrived[i] = true;
        asio::co_spawn(strand, serve(*o),
                       asio::bind_cancellation_slot(o->leaving.slot(), asio::detached));
      }
      if (arrived[i] && !left[i] && o->plan.leaveOn && o->plan.leaveOn(outcomes)) {
        left[i] = true;
        asio::post(strand, [o = o] { leave(*o); });
      }
      pending = pending || !arrived[i] || (o->plan.leaveOn && !left[i] && !o->ended);
    }
    if (pending) std::this_thread::sleep_for(10ms);
  }
  work.reset();
  for (auto& t : pool) t.join();
  std::vector<ClientReply> results;
  for (const RunningClient& o : outcomes) results.push_back({o.w.status, o.w.sentHeaders, o.w.body, o.took});
  return results;
}

class CameraHubTest : public ::testing::Test {
 protected:
  void SetUp() override { setEnv("FFMPEG_PATH", helperProgram("stream_ffmpeg")); }
  void TearDown() override { setEnv("VELMORA_STREAM_FFMPEG", ""); }

  // Runs `steps` in the stand-in, which notes each start.
  void script(const std::string& steps) {
    setEnv("VELMORA_STREAM_FFMPEG", "pid=" + (dir.path() / "started-{pid}").string() + ";" + steps);
  }
  int starts() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      n += entry.path().filename().string().starts_with("started-");
    }
    return n;
  }

  TempDir dir;
  LogCapture log;
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CameraHubTest, ViewersOfOneLoginShareOneFfmpegAndOtherLoginsGetTheirOwn) {
  // 10 parts, 10 a second.
  script("frames=10@10:500");
  const std::vector<Client> clients = {
      {cameraStreamHandler, stream},
      {cameraStreamHandler, stream},
      {cameraStreamHandler, stream},
      {cameraStreamHandler, stream, 150ms},  // late: joins the running session
      {cameraStreamHandler, "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret2"},
      {cameraStreamHandler, "/camera/stream?host=127.0.0.1&user=admin2&pass=s3cret"},
      {cameraStreamHandler, "/camera/stream?host=127.0.0.2&user=admin&pass=s3cret"},
  };
  auto outcomes = runClients(clients);
  EXPECT_EQ(starts(), 4);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto& w = outcomes[i];
    EXPECT_EQ(w.status, 200) << i;
    EXPECT_EQ(w.sentHeaders.get("Content-Type"), "multipart/x-mixed-replace; boundary=frame") << i;
    int parts = wholeParts(w.body, 500);
    if (i == 3) {
      // Starts at a part boundary, with the newest part then (or with the
      // first, when the stand-in was slow to start).
      EXPECT_GE(parts, 1) << i;
      EXPECT_LE(parts, 10) << i;
    } else {
      EXPECT_EQ(parts, 10) << i;
    }
  }
  std::string text = log.text();
  EXPECT_EQ(count(text, "[CAMERA] Live session for 127.0.0.1:554/stream1 started\n"), 3) << text;
  EXPECT_EQ(count(text, "[CAMERA] Live session for 127.0.0.1:554/stream1 closed after serving 4 "
                        "viewers\n"),
            1)
      << text;
  EXPECT_EQ(count(text, "closed after serving 1 viewer\n"), 3) << text;
  EXPECT_EQ(text.find("ended"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(CameraHubTest, ASlowViewerSkipsToTheNewestPartWhileTheOthersGetEveryOne) {
  // 20 parts a second: a viewer that keeps up gets each one as long as the
  // machine gives it a core within 50 ms (wine with a build beside it has
  // taken longer than the 20 ms of 50 parts a second).
  script("frames=20@20:500");
  auto outcomes = runClients({
      {cameraStreamHandler, stream},
      {cameraStreamHandler, stream, 0ms, 0ms, 750ms},  // its first part takes 750 ms to go
      {cameraStreamHandler, stream},
  });
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(wholeParts(outcomes[0].body, 500), 20);
  EXPECT_EQ(wholeParts(outcomes[2].body, 500), 20);
  int slow = wholeParts(outcomes[1].body, 500);
  EXPECT_GE(slow, 2);  // the first, the newest after the stall, ...
  EXPECT_LE(slow, 12);  // ... and not the 15 that came meanwhile
}

TEST_F(CameraHubTest, ASessionEndingBeforeItsFirstPartAnswersEveryWaitingViewer) {
  script("sleep=300;err=could not open {url};exit=1");
  auto outcomes = runClients({{cameraStreamHandler, stream},
                              {cameraStreamHandler, stream, 100ms},
                              {cameraStreamHandler, stream, 200ms}});
  EXPECT_EQ(starts(), 1);
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, 502);
    EXPECT_EQ(o.body, "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream1\n");
  }
  EXPECT_EQ(count(log.text(), "[CAMERA] Stream from 127.0.0.1:554 ended: could not open "
                              "rtsp://admin:xxxxx@127.0.0.1:554/stream1\n"),
            3)
      << log.text();
}

TEST_F(CameraHubTest, OutputThatIsNoMultipartBodyEndsTheSession) {
  script("out=300;sleep=60000");
  auto outcomes = runClients({{cameraStreamHandler, stream}, {cameraStreamHandler, stream}});
  EXPECT_EQ(starts(), 1);
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, 502);
    EXPECT_LT(o.took, 5s);
  }
  EXPECT_EQ(count(log.text(), "[CAMERA] Stream from 127.0.0.1:554 ended: "), 2) << log.text();
}

TEST_F(CameraHubTest, FfmpegRunsUntilTheLastViewerLeavesAndALaterViewerStartsAfresh) {
  script("frames=0@25:500");
  // The first viewer leaves once ffmpeg runs; the second 300 ms after the
  // first has gone, when ffmpeg must still run for it; the third comes once
  // that session has closed and leaves once its own ffmpeg runs.
  bool runningWithOneViewer = false;
  std::chrono::steady_clock::time_point firstGone;
  auto ffmpegRuns = [this](int n) { return [this, n](const RunningClients&) { return starts() == n; }; };
  auto afterTheFirst = [&](const RunningClients& all) {
    if (!all[0].ended) return false;
    auto now = std::chrono::steady_clock::now();
    if (firstGone == std::chrono::steady_clock::time_point{}) firstGone = now;
    if (now - firstGone < 300ms) return false;
    runningWithOneViewer = starts() == 1 && log.text().find("closed") == std::string::npos;
    return true;
  };
  auto sessionClosed = [this](const RunningClients&) {
    return log.text().find("closed after serving 2 viewers") != std::string::npos;
  };
  auto outcomes = runClients({
      {cameraStreamHandler, stream, 0ms, 0ms, 0ms, {}, ffmpegRuns(1)},
      {cameraStreamHandler, stream, 0ms, 0ms, 0ms, {}, afterTheFirst},
      {cameraStreamHandler, stream, 0ms, 0ms, 0ms, sessionClosed, ffmpegRuns(2)},
  });
  EXPECT_TRUE(runningWithOneViewer);
  EXPECT_EQ(starts(), 2);
  std::string text = log.text();
  EXPECT_EQ(count(text, "closed after serving 2 viewers\n"), 1) << text;
  EXPECT_EQ(count(text, "closed after serving 1 viewer\n"), 1) << text;
  EXPECT_EQ(text.find("ended"), std::string::npos) << text;
  // The second viewer got parts after the first had left.
  EXPECT_GT(wholeParts(outcomes[1].body, 500), wholeParts(outcomes[0].body, 500));
}

// The body of part `number` of the stand-in's numbered parts of `size` bytes.
std::string numberedBody(int number, std::size_t size) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", number);
  return "\xFF\xD8" + std::string(digits) + std::string(size - 12, '\xAB') + "\xFF\xD9";
}

TEST_F(CameraHubTest, ASnapshotOfALiveLoginIsTheSessionsPicture) {
  struct Case {
    const char* name;
    std::string steps;
    std::chrono::milliseconds snapshotAt;
    std::chrono::milliseconds streamLeaves;
    int part;  // the numbered part the snapshot must be
  };
  const Case cases[] = {
      // The first part is 0.5 s old: the snapshot is that one, not the
      // second, which comes a second later.
      {"newest part is fresh", "numbered;frames=1@0:500;sleep=1500;frames=0@25:500", 500ms,
       800ms, 1},
      // The first part is 3 s old: the snapshot is the next one, which
      // comes 0.1 s later. The viewer stays well beyond it, so that on a
      // loaded machine the session is still there when that part comes.
      {"newest part is old", "numbered;frames=1@0:500;sleep=3100;frames=0@25:500", 3000ms,
       6000ms, 2},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    script(c.steps);
    auto outcomes = runClients({{cameraStreamHandler, stream, 0ms, c.streamLeaves},
                                {cameraSnapshotHandler, "/camera/snapshot?" + login, c.snapshotAt}});
    const auto& snapshot = outcomes[1];
    EXPECT_EQ(snapshot.status, 200) << c.name;
    EXPECT_EQ(snapshot.sentHeaders.get("Content-Type"), "image/jpeg") << c.name;
    EXPECT_EQ(snapshot.body, numberedBody(c.part, 500)) << c.name;
    EXPECT_LT(snapshot.took, 1s) << c.name;
    EXPECT_EQ(starts(), 1) << c.name;
    std::string text = caseLog.text();
    EXPECT_NE(text.find("[CAMERA] Snapshot request for 127.0.0.1:554/stream1 from "), std::string::npos)
        << c.name << text;
    EXPECT_NE(text.find("[CAMERA] Picture of 127.0.0.1:554/stream1 taken from the live stream\n"),
              std::string::npos)
        << c.name << text;
    EXPECT_NE(text.find("[CAMERA] Captured 500 bytes from 127.0.0.1:554 in "), std::string::npos)
        << c.name << text;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove(entry.path());
  }
}

}  // namespace
}  // namespace velmora
