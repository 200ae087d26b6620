// The live stream endpoints: the camera stream against the stand-in ffmpeg
// (tests/support/programs/stream_ffmpeg), which each test scripts through
// the environment, and the sample stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "camera/process_limit.hpp"
#include "camera/endpoints/stream_handlers.hpp"
#include "camera/stream/sample_stream.hpp"
#include "support/client_leaves.hpp"
#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"
#include "unit/camera/stand_in_frames.hpp"

#ifndef _WIN32
#include <csignal>
#else
#include <windows.h>
#endif

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::helperProgram;
using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;
using testing::serveUntilClientLeaves;
using testing::setEnv;
using testing::standInFrames;
using testing::TempDir;

const std::string streamTarget = "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret";
const cameraConfig testCamera{"127.0.0.1:554", "admin", "s3cret", "stream1"};
// An idle limit for tests: long enough for a slow start of the stand-in
// (under wine), short against the 1.8 s of a paced stream below.
constexpr auto shortIdle = 1000ms;

bool processAlive(long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

class CameraStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { setEnv("FFMPEG_PATH", helperProgram("stream_ffmpeg")); }
  void TearDown() override { setEnv("VELMORA_STREAM_FFMPEG", ""); }

  void script(const std::string& steps) { setEnv("VELMORA_STREAM_FFMPEG", steps); }

  // The stand-in's process id, once it has written it.
  long waitForPid() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream file(pidFile());
      long pid = 0;
      if (file >> pid) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  std::string pidFile() const { return (dir.path() / "pid").string(); }

  TempDir dir;
  LogCapture log;
};

std::string endLine(const std::string& detail) {
  return "[CAMERA] Stream from 127.0.0.1:554 ended: " + detail + "\n";
}

TEST_F(CameraStreamTest, StartsFfmpegWithTheStreamArguments) {
  std::string argsFile = (dir.path() / "args").string();
  script("args=" + argsFile + ";out=10");
  RecordingWriter w;
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget + "&stream=stream2")));
  std::ifstream file(argsFile);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "-hide_banner\n-loglevel\nerror\n-rtsp_transport\ntcp\n-i\n"
            "rtsp://admin:s3cret@127.0.0.1:554/stream2\n-map\n0:v:0\n-an\n-c:v\nmjpeg\n-q:v\n5\n"
            "-f\nmpjpeg\n-boundary_tag\nframe\npipe:1\n");
  EXPECT_NE(
      log.text().find("[CAMERA] Stream request for 127.0.0.1:554/stream2 from 127.0.0.1:50000\n"),
      std::string::npos);
}

TEST_F(CameraStreamTest, RelaysTheOutputByteForByteWithTheStreamHeaders) {
  // Several reads' worth, in parts of different sizes and pauses.
  script("frames=1@0:100000;sleep=50;frames=1@0:1;sleep=50;frames=1@0:70000");
  RecordingWriter w;
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.sentHeaders.get("Content-Type"), "multipart/x-mixed-replace; boundary=frame");
  EXPECT_EQ(w.sentHeaders.get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(w.body, standInFrames(1, 100000) + standInFrames(1, 1) + standInFrames(1, 70000));
  EXPECT_GE(w.flushes, 3);
  // Ended normally and silently after bytes: nothing more to say.
  EXPECT_EQ(log.text().find("ended"), std::string::npos) << log.text();
}

// How each way of ending is answered and logged.
TEST_F(CameraStreamTest, EndsAreAnsweredAndLoggedByWhenTheyCome) {
  struct Case {
    const char* name;
    std::string steps;
    int status;          // 200: the stream had begun
    std::string body;    // the error reply, or the relayed bytes
    std::string logged;  // the detail of the end line; "" for none
  };
  const Case cases[] = {
      {"error output before bytes", "err=  could not open {url}: 401 Unauthorized\n;exit=1", 502,
       "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream1: 401 Unauthorized\n",
       "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream1: 401 Unauthorized"},
      {"error output after bytes", "frames=1@0:300;err=admin:s3cret@ lost;exit=1", 200,
       standInFrames(1, 300), "admin:xxxxx@ lost"},
      {"quiet failure before bytes", "exit=3", 502, "exit status 3\n", "exit status 3"},
      {"quiet failure after bytes", "frames=1@0:5;exit=4", 200, standInFrames(1, 5),
       "exit status 4"},
      {"silent normal end before bytes", "", 502, "camera returned no stream\n",
       "camera returned no stream"},
      {"silent normal end after bytes", "frames=1@0:5", 200, standInFrames(1, 5), ""},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    script(c.steps);
    RecordingWriter w;
    testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.body) << c.name;
    if (c.status != 200) {
      EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8") << c.name;
    }
    std::string text = caseLog.text();
    if (c.logged.empty()) {
      EXPECT_EQ(text.find("ended"), std::string::npos) << c.name << "\n" << text;
    } else {
      EXPECT_NE(text.find(endLine(c.logged)), std::string::npos) << c.name << "\n" << text;
    }
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << c.name;
  }
}

TEST_F(CameraStreamTest, KeepsOnlyTheFirst8192BytesOfErrorOutputWhileFfmpegRunsOn) {
  // 20000 bytes of error output are far more than a pipe holds: ffmpeg only
  // gets on to its picture because the error output is read all along.
  script("errn=20000;frames=1@0:1000;exit=1");
  RecordingWriter w;
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
  EXPECT_EQ(w.body, standInFrames(1, 1000));
  EXPECT_NE(log.text().find(endLine(std::string(8192, 'e'))), std::string::npos);
}

TEST_F(CameraStreamTest, CutErrorOutputNeverShowsPartOfThePassword) {
  // The kept 8192 bytes end inside the camera URL, after "s3c".
  std::string url = "rtsp://admin:s3cret@127.0.0.1:554/stream1";
  std::size_t lead = 8192 - std::string("rtsp://admin:s3c").size();
  script("errn=" + std::to_string(lead) + ";err={url} failed;exit=1");
  RecordingWriter w;
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
  EXPECT_EQ(w.status, 502);
  EXPECT_EQ(w.body, std::string(lead, 'e') + "\n");
  EXPECT_EQ(log.text().find("s3c"), std::string::npos);
}

TEST_F(CameraStreamTest, AStallEndsTheStreamBeforeAndAfterTheFirstBytes) {
  struct Case {
    const char* name;
    std::string steps;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"before", "err=connecting;sleep=60000", 504, "camera stream timed out\n"},
      {"after", "frames=1@0:10;sleep=60000", 200, standInFrames(1, 10)},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    script("pid=" + pidFile() + ";" + c.steps);
    RecordingWriter w;
    auto start = std::chrono::steady_clock::now();
    testing::runTask(
        serveCameraStream(w, {helperProgram("stream_ffmpeg"), {}}, testCamera, shortIdle));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, shortIdle) << c.name;
    EXPECT_LT(took, 5s) << c.name;
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.body) << c.name;
    EXPECT_NE(caseLog.text().find(endLine("camera stream timed out")), std::string::npos)
        << c.name << caseLog.text();
    EXPECT_FALSE(processAlive(waitForPid())) << c.name;
    std::remove(pidFile().c_str());
  }
}

TEST_F(CameraStreamTest, OutputEveryFewHundredMillisecondsKeepsTheStreamGoing) {
  // 10 parts, 5 a second: 1.8 s in all, each gap far below the idle limit.
  script("frames=10@5:100");
  RecordingWriter w;
  testing::runTask(
      serveCameraStream(w, {helperProgram("stream_ffmpeg"), {}}, testCamera, shortIdle));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body.size(), 10 * (std::string("--frame\r\nContent-Type: image/jpeg\r\n"
                                             "Content-Length: 100\r\n\r\n")
                                     .size() +
                                 102));
  EXPECT_EQ(log.text().find("ended"), std::string::npos) << log.text();
}

TEST_F(CameraStreamTest, TheClientGoingAwayKillsFfmpegAtOnceAndNothingIsSaidOrLogged) {
  struct Case {
    const char* name;
    std::string steps;
    std::string body;
  };
  const Case cases[] = {
      {"before the first bytes", "err=waiting for the camera;sleep=60000", ""},
      {"while streaming", "frames=0@25:500", ""},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    script("pid=" + pidFile() + ";" + c.steps);
    RecordingWriter w;
    Request r = makeRequest("GET", streamTarget);
    auto took = serveUntilClientLeaves(cameraStreamHandler, w, r, 500ms);
    EXPECT_LT(took, 5s) << c.name;  // ffmpeg would go on for a minute, or forever
    EXPECT_FALSE(processAlive(waitForPid())) << c.name;
    std::string text = caseLog.text();
    EXPECT_NE(text.find("Stream request"), std::string::npos) << c.name;
    EXPECT_EQ(text.find("ended"), std::string::npos) << c.name << text;
    if (w.body.empty()) {
      EXPECT_EQ(w.status, 0) << c.name;  // nothing at all was sent
    } else {
      EXPECT_EQ(w.status, 200) << c.name;
      EXPECT_EQ(w.body.find("camera"), std::string::npos) << c.name;
    }
    std::remove(pidFile().c_str());
  }
}

TEST_F(CameraStreamTest, AFailedWriteKillsFfmpegAndIsLogged) {
  script("pid=" + pidFile() + ";frames=0@25:500");
  RecordingWriter w;
  w.failWrites = true;
  auto start = std::chrono::steady_clock::now();
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // ffmpeg would go on forever
  EXPECT_FALSE(processAlive(waitForPid()));
  // No error output: the exit description of the killed process.
  EXPECT_NE(log.text().find("[CAMERA] Stream from 127.0.0.1:554 ended: "), std::string::npos)
      << log.text();
}

TEST_F(CameraStreamTest, FailuresBeforeTheStart) {
  struct Case {
    const char* name;
    std::string ffmpeg;
    std::string target;
    int status;
    std::string body;
    std::string logged;  // "" for nothing at all
  };
  std::string missing = (dir.path() / "no-such-ffmpeg").string();
  const Case cases[] = {
      {"no host", helperProgram("stream_ffmpeg"), "/camera/stream?user=a&pass=b", 400,
       "host is required, e.g. 192.168.101.154:554\n", ""},
      {"bad stream", helperProgram("stream_ffmpeg"), streamTarget + "&stream=Stream1", 400,
       "stream must be stream1 or stream2\n", ""},
      {"ffmpeg cannot start", missing, streamTarget, 500, "could not start ffmpeg\n",
       "[CAMERA] Stream start failed: "},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    setEnv("FFMPEG_PATH", c.ffmpeg);
    RecordingWriter w;
    testing::runTask(cameraStreamHandler(w, makeRequest("GET", c.target)));
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.body) << c.name;
    EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*") << c.name;
    std::string text = caseLog.text();
    if (c.logged.empty()) {
      EXPECT_EQ(text, "") << c.name;
    } else {
      EXPECT_NE(text.find("Stream request for 127.0.0.1:554/stream1"), std::string::npos) << c.name;
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << text;
    }
  }
}

TEST_F(CameraStreamTest, AFullCameraProcessLimitAnswers503AndStartsNothing) {
  script("pid=" + pidFile());
  std::vector<ProcessLimit::Place> taken;
  while (auto place = cameraProcessLimit().take()) taken.push_back(std::move(*place));
  RecordingWriter w;
  testing::runTask(cameraStreamHandler(w, makeRequest("GET", streamTarget)));
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.body, "Too many camera requests\n");
  EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(log.text().find("[CAMERA] Stream start failed: Too many camera requests\n"),
            std::string::npos)
      << log.text();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::ifstream(pidFile()).good());
}

TEST_F(CameraStreamTest, OtherMethodsStartNothing) {
  script("pid=" + pidFile());
  for (const char* method : {"HEAD", "POST"}) {
    RecordingWriter w;
    testing::runTask(cameraStreamHandler(w, makeRequest(method, streamTarget)));
    EXPECT_EQ(w.status, 405) << method;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::ifstream(pidFile()).good());
  EXPECT_EQ(log.text(), "");
}

TEST(SampleStreamHandler, SendsTheFirstPartAtOnceAndEndsWhenTheClientGoes) {
  RecordingWriter w;
  Request r = makeRequest("GET", "/camera/stream/sample");
  auto took = serveUntilClientLeaves(cameraSampleStreamHandler, w, r, 500ms);

  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.sentHeaders.get("Content-Type"), "multipart/x-mixed-replace; boundary=frame");
  EXPECT_EQ(w.sentHeaders.get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
  // Parts at 0, 200 and 400 ms (a fourth only on a very busy machine), each
  // flushed; the handler returns as the client goes.
  ASSERT_GE(w.flushes, 3);
  ASSERT_LE(w.flushes, 4);
  std::string expected;
  for (int n = 0; n < w.flushes; ++n) expected += sampleStreamPart(n).value;
  EXPECT_EQ(w.body, expected);
  EXPECT_LT(took, 800ms);
}

TEST(SampleStreamHandler, EndsWhenAWriteFails) {
  RecordingWriter w;
  w.failWrites = true;
  Request r = makeRequest("GET", "/camera/stream/sample");
  testing::runTask(cameraSampleStreamHandler(w, r));  // returns instead of streaming on
  EXPECT_EQ(w.body, "");
}

TEST(SampleStreamHandler, OtherMethodsGetTheGateReply) {
  for (const char* method : {"HEAD", "POST"}) {
    RecordingWriter w;
    testing::runTask(cameraSampleStreamHandler(w, makeRequest(method, "/camera/stream/sample")));
    EXPECT_EQ(w.status, 405) << method;
    EXPECT_EQ(w.body, "Use GET\n") << method;
  }
}

}  // namespace
}  // namespace velmora
