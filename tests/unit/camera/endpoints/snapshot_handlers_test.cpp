#include "camera/endpoints/snapshot_handlers.hpp"

#include "camera/process_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/jpeg_decode.hpp"
#include "support/log_capture.hpp"
#include "support/recording_writer.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::makeRequest;
using testing::RecordingWriter;
using testing::ScopedEnv;
using testing::TempDir;

const std::string pass = "s3cr:t@ pw";
const std::string cameraQuery = "host=10.0.0.2&user=admin&pass=s3cr%3At%40+pw";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in ffmpeg of tests/support/programs, a camera.json folder, and the log.
class SnapshotEndpoints : public ::testing::Test {
 protected:
  void ffmpegDoes(const std::string& script) { steps_.emplace("VELMORA_STREAM_FFMPEG", script); }
  void cameraJson(const std::string& text) { tmp_.write("camera.json", text); }
  RecordingWriter get(Task<void> (*handler)(ResponseWriter&, const Request&),
                      const std::string& target, const std::string& method = "GET") {
    RecordingWriter w;
    testing::runTask(handler(w, makeRequest(method, target)));
    return w;
  }
  void expectJpegReply(const RecordingWriter& w) {
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.sentHeaders.get("Content-Type"), "image/jpeg");
    EXPECT_EQ(w.sentHeaders.get("Cache-Control"), "no-store");
    EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
  }

  TempDir tmp_;
  ScopedEnv ffmpeg_{"FFMPEG_PATH", testing::helperProgram("stream_ffmpeg")};
  ScopedEnv key_{"CAMERA_KEY_FILE", (tmp_.path() / "camera.key").string()};
  std::optional<ScopedEnv> steps_;
  LogCapture log_;
};

TEST_F(SnapshotEndpoints, SnapshotRepliesWithThePicture) {
  ffmpegDoes("out=5000");
  auto w = get(cameraSnapshotHandler, "/camera/snapshot?" + cameraQuery + "&stream=stream2");
  expectJpegReply(w);
  EXPECT_EQ(w.body.size(), 5000u);
  std::string log = log_.text();
  EXPECT_NE(log.find("[CAMERA] Snapshot request for 10.0.0.2:554/stream2 from 127.0.0.1:50000\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[CAMERA] Captured 5000 bytes from 10.0.0.2:554 in "), std::string::npos)
      << log;
}

TEST_F(SnapshotEndpoints, AFullCameraProcessLimitAnswers503AndStartsNoFfmpeg) {
  std::string pidFile = (tmp_.path() / "pid").string();
  ffmpegDoes("pid=" + pidFile + ";out=5000");
  cameraJson(R"({"host":"10.0.0.2","user":"admin","pass":"s3cret"})");
  std::vector<ProcessLimit::Place> taken;
  while (auto place = cameraProcessLimit().take()) taken.push_back(std::move(*place));
  for (auto handler : {cameraSnapshotHandler, cameraTestHandler}) {
    auto w = get(handler, "/camera/snapshot?" + cameraQuery);
    EXPECT_EQ(w.status, 503);
    EXPECT_EQ(w.body, "Too many camera requests\n");
    EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
  }
  EXPECT_FALSE(fs::exists(pidFile));
  EXPECT_NE(log_.text().find("[CAMERA] Capture from 10.0.0.2:554 failed after "), std::string::npos);
  EXPECT_NE(log_.text().find(": Too many camera requests\n"), std::string::npos)
      << log_.text();
}

TEST_F(SnapshotEndpoints, SnapshotFailuresAnswerWithTheirStatus) {
  struct Case {
    std::string target;
    std::string script;
    int status;
    std::string body;
    bool logged;
  };
  const Case cases[] = {
      {"/camera/snapshot?host=10.0.0.2&user=admin", "", 400,
       "user and pass are required (the camera account set in the Tapo app)\n", false},
      {"/camera/snapshot?token=nope", "", 400, "camera code must start with enc:\n", false},
      {"/camera/snapshot?" + cameraQuery, "err=bad login {url};exit=1", 502,
       "camera capture from 10.0.0.2:554 failed: bad login "
       "rtsp://admin:xxxxx@10.0.0.2:554/stream1\n",
       true},
      {"/camera/snapshot?" + cameraQuery, "", 502, "camera at 10.0.0.2:554 returned no image\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.script);
    LogCapture log;
    ffmpegDoes(c.script);
    auto w = get(cameraSnapshotHandler, c.target);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
    std::string text = log.text();
    if (c.logged) {
      EXPECT_NE(text.find("[CAMERA] Capture from 10.0.0.2:554 failed after "), std::string::npos);
      EXPECT_NE(text.find("ms: " + c.body), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("[CAMERA] Snapshot request"), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
  }
}

TEST_F(SnapshotEndpoints, FfmpegOutputIsOneLogEntryThatForgesNone) {
  ffmpegDoes("err=[rtsp] 401 Unauthorized\n2026/12/17 03:00:00 [CAMERA] FORGED\x1b[2J\r\n"
             "last;exit=1");
  auto w = get(cameraSnapshotHandler, "/camera/snapshot?" + cameraQuery);
  // The reply keeps the text as ffmpeg wrote it.
  EXPECT_EQ(w.status, 502);
  EXPECT_EQ(w.body,
            "camera capture from 10.0.0.2:554 failed: [rtsp] 401 Unauthorized\n"
            "2026/12/17 03:00:00 [CAMERA] FORGED\x1b[2J\r\nlast\n");
  std::string log = log_.text();
  EXPECT_NE(log.find("ms: camera capture from 10.0.0.2:554 failed: [rtsp] 401 Unauthorized\n"
                     "    2026/12/17 03:00:00 [CAMERA] FORGED\\x1b[2J\n"
                     "    last\n"),
            std::string::npos)
      << log;
  // Every line of the log is an entry's first, dated, or indented.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d |    ))")))
        << line;
    EXPECT_EQ(line.find("FORGED") != std::string::npos, line.rfind("    2026/", 0) == 0) << line;
  }
}

TEST_F(SnapshotEndpoints, RefusedMethodsStartNoProcess) {
  auto pidFile = tmp_.path() / "pid";
  ffmpegDoes("pid=" + pidFile.string() + ";out=10");
  cameraJson(R"({"host":"10.0.0.2","user":"admin","pass":"pw"})");
  for (auto handler : {cameraSnapshotHandler, cameraTestHandler, cameraSampleHandler}) {
    for (const char* method : {"HEAD", "POST", "get", "OPTIONS"}) {
      SCOPED_TRACE(method);
      auto w = get(handler, "/camera/x?" + cameraQuery, method);
      EXPECT_EQ(w.status, std::string(method) == "OPTIONS" ? 204 : 405);
      EXPECT_EQ(w.sentHeaders.get("Access-Control-Allow-Origin"), "*");
    }
  }
  EXPECT_FALSE(fs::exists(pidFile));
  EXPECT_FALSE(fs::exists(tmp_.path() / "camera-snapshot.jpg"));
}

TEST_F(SnapshotEndpoints, TestSavesThePictureItSends) {
  ffmpegDoes("out=3000");
  cameraJson(R"({"host":" 10.0.0.2:8554 ","user":" admin ","pass":"pw","stream":"stream2"})");
  auto w = get(cameraTestHandler, "/camera/test");
  expectJpegReply(w);
  EXPECT_EQ(w.body.size(), 3000u);
  auto saved = tmp_.path() / "camera-snapshot.jpg";
  EXPECT_EQ(readFile(saved), w.body);
  std::string log = log_.text();
  EXPECT_NE(log.find("[CAMERA] Test snapshot for 10.0.0.2:8554/stream2 from 127.0.0.1:50000\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[CAMERA] Test snapshot saved 3000 bytes to " + fs::absolute(saved).string() +
                     " in "),
            std::string::npos)
      << log;
#ifndef _WIN32
  EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
}

TEST_F(SnapshotEndpoints, TestWithoutUsableSettingsTouchesNoCamera) {
  auto pidFile = tmp_.path() / "pid";
  ffmpegDoes("pid=" + pidFile.string());
  struct Case {
    const char* json;  // null: no camera.json at all
    int status;
    const char* body;
  };
  const Case cases[] = {
      {nullptr, 404,
       "camera.json not found. Put it beside camera.key, then open this page again.\n"},
      {R"({"host":"10.0.0.2","user":"admin"})", 400, "camera.json: user and pass are required\n"},
      {R"({"host":"rtsp://10.0.0.2/","user":"a","pass":"b"})", 400,
       "camera.json: host must be ip[:port], got \"rtsp://10.0.0.2/\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "(none)");
    fs::remove(tmp_.path() / "camera.json");
    if (c.json) cameraJson(c.json);
    LogCapture log;
    auto w = get(cameraTestHandler, "/camera/test");
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(log.text(), "");
  }
  EXPECT_FALSE(fs::exists(pidFile));
}

TEST_F(SnapshotEndpoints, TestThatCannotSaveSendsNoPicture) {
  ffmpegDoes("out=100");
  cameraJson(R"({"host":"10.0.0.2","user":"admin","pass":"pw"})");
  fs::create_directory(tmp_.path() / "camera-snapshot.jpg");  // not writable as a file
  auto w = get(cameraTestHandler, "/camera/test");
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body.rfind("captured the image but could not save it: ", 0), 0u) << w.body;
  EXPECT_NE(log_.text().find("[CAMERA] Test snapshot captured 100 bytes but could not save: "),
            std::string::npos);
}

TEST_F(SnapshotEndpoints, TestCaptureFailureIsLogged) {
  ffmpegDoes("exit=1");
  cameraJson(R"({"host":"10.0.0.2","user":"admin","pass":"pw"})");
  auto w = get(cameraTestHandler, "/camera/test");
  EXPECT_EQ(w.status, 502);
  EXPECT_EQ(w.body, "camera capture from 10.0.0.2:554 failed: exit status 1\n");
  EXPECT_NE(log_.text().find("[CAMERA] Test snapshot from 10.0.0.2:554 failed after "),
            std::string::npos);
  EXPECT_FALSE(fs::exists(tmp_.path() / "camera-snapshot.jpg"));
}

TEST_F(SnapshotEndpoints, SampleIsTheSameBluePictureEveryTime) {
  auto first = get(cameraSampleHandler, "/camera/sample");
  auto second = get(cameraSampleHandler, "/camera/sample");
  expectJpegReply(first);
  EXPECT_EQ(first.body, second.body);
  auto picture = testing::decodeJpeg(first.body);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 240);
  for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
    ASSERT_NEAR(picture.rgb[i], 30, 3) << "pixel " << i / 3;
    ASSERT_NEAR(picture.rgb[i + 1], 90, 3) << "pixel " << i / 3;
    ASSERT_NEAR(picture.rgb[i + 2], 160, 3) << "pixel " << i / 3;
  }
  EXPECT_NE(log_.text().find("[CAMERA] Sample image " + std::to_string(first.body.size()) +
                             " bytes for 127.0.0.1:50000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
