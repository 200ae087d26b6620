#include "camera/snapshot_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

const std::string host = "10.0.0.2:554";
const std::string user = "admin";
const std::string password = "p@ss: w|d";
const std::string url = "rtsp://admin:p%40ss%3A%20w%7Cd@10.0.0.2:554/stream2";

// ffmpeg is the stand-in from tests/support/programs, told what to do through
// VELMORA_STREAM_FFMPEG (see stream_ffmpeg.cpp).
class CaptureSnapshot : public ::testing::Test {
 protected:
  Result<std::string> capture(const std::string& script, std::chrono::milliseconds timeout = 10s) {
    ScopedEnv steps("VELMORA_STREAM_FFMPEG", script);
    return testing::runTask(captureSnapshot({host, user, password, "stream2"}, timeout));
  }
  // The same, with the caller going away once `due()` holds.
  template <typename Due>
  Result<std::string> captureLeft(const std::string& script, Due due) {
    ScopedEnv steps("VELMORA_STREAM_FFMPEG", script);
    return testing::runTaskCancelledWhen(captureSnapshot({host, user, password, "stream2"}, 10s),
                                         due);
  }
  std::string file(const std::string& name) const { return (tmp_.path() / name).string(); }

  TempDir tmp_;
  ScopedEnv ffmpeg_{"FFMPEG_PATH", testing::helperProgram("stream_ffmpeg")};
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CaptureSnapshot, RunsFfmpegWithTheEighteenArgumentsAndReturnsItsOutput) {
  auto picture = capture("args=" + file("args.txt") + ";out=70000");
  ASSERT_FALSE(picture.err) << picture.err.message();
  ASSERT_EQ(picture.value.size(), 70000u);
  for (std::size_t i = 0; i < picture.value.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(picture.value[i]), i % 251) << "byte " << i;
  }
  EXPECT_EQ(readFile(file("args.txt")),
            "-hide_banner\n-loglevel\nerror\n-rtsp_transport\ntcp\n-i\n" + url +
                "\n-map\n0:v:0\n-frames:v\n1\n-q:v\n2\n-f\nimage2pipe\n-c:v\nmjpeg\npipe:1\n");
}

TEST_F(CaptureSnapshot, EachFailureBecomesACaptureError) {
  struct Case {
    std::string script;
    int status;
    std::string msg;
  };
  const std::string failed = "camera capture from " + host + " failed: ";
  const Case cases[] = {
      {"err=  [rtsp] 401 Unauthorized for {url}\n;exit=1", 502,
       failed + "[rtsp] 401 Unauthorized for rtsp://admin:xxxxx@10.0.0.2:554/stream2"},
      {"err=login admin:p@ss: w|d@10.0.0.2 refused;exit=1", 502,
       failed + "login admin:xxxxx@10.0.0.2 refused"},
      {"exit=3", 502, failed + "exit status 3"},
      // A message on standard error counts as the failure's detail only
      // when ffmpeg failed.
      {"err=warning only", 502, "camera at " + host + " returned no image"},
      {"", 502, "camera at " + host + " returned no image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto picture = capture(c.script);
    ASSERT_TRUE(picture.err);
    auto capture = picture.err.statusReply();
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->status, c.status);
    EXPECT_EQ(capture->msg, c.msg);
    EXPECT_EQ(picture.err.message(), c.msg);
  }
}

TEST_F(CaptureSnapshot, MissingConfiguredProgramIsAFailedStart) {
  TempDir dir;
  std::string missing = (dir.path() / "ffmpeg-missing").string();
  ScopedEnv ffmpeg("FFMPEG_PATH", missing);
  auto picture = capture("");
  ASSERT_TRUE(picture.err);
  EXPECT_EQ(picture.err.statusReply()->status, 502);
  const std::string& msg = picture.err.message();
  EXPECT_EQ(msg.rfind("camera capture from " + host + " failed: ", 0), 0u) << msg;
  EXPECT_NE(msg.find(missing), std::string::npos) << msg;
}

TEST_F(CaptureSnapshot, DeadlineKillsFfmpegAndWinsOverItsFailure) {
  auto begin = std::chrono::steady_clock::now();
  auto picture = capture("err=connecting to {url};sleep=60000;exit=1", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  ASSERT_TRUE(picture.err);
  EXPECT_EQ(picture.err.statusReply()->status, 504);
  EXPECT_EQ(picture.err.message(), "camera at " + host + " did not answer within 300ms");
}

TEST_F(CaptureSnapshot, CallerGoingAwayKillsFfmpeg) {
  // The caller leaves once ffmpeg runs (it has written its pid), and the
  // capture ends long before ffmpeg's minute of sleep would.
  std::chrono::steady_clock::time_point left;
  auto picture = captureLeft("pid=" + file("pid") + ";sleep=60000", [&] {
    left = std::chrono::steady_clock::now();
    return readFile(file("pid")).ends_with('\n');
  });
  EXPECT_LT(std::chrono::steady_clock::now() - left, 5s);
  ASSERT_TRUE(picture.err);
  EXPECT_EQ(picture.err.statusReply()->status, 502);
#ifndef _WIN32
  EXPECT_EQ(picture.err.message(), "camera capture from " + host + " failed: signal: killed");
  int pid = std::atoi(readFile(file("pid")).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);
#endif
}

}  // namespace
}  // namespace velmora
