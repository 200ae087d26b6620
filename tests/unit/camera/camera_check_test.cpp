#include "camera/camera_check.hpp"

#include <gtest/gtest.h>

#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/log_capture.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

TEST(RunCameraCheck, LogsEachOutcome) {
  const std::string good = R"({"host":"10.0.0.2","user":"admin","pass":"s3cret"})";
  struct Case {
    const char* json;  // null: no camera.json
    std::string script;
    std::string log;  // the whole log, with the file's path as {path}
  };
  const Case cases[] = {
      {nullptr, "", "[CAMERA] No {path}; skipping startup camera check. Velmora will start.\n"},
      {R"({"host":"10.0.0.2","user":"admin","pass":"s3cret","stream":"Stream1"})", "",
       "[CAMERA] Startup camera check skipped: camera.json: stream must be stream1 or stream2. "
       "Velmora will start.\n"},
      {good.c_str(), "err=denied for {url};exit=1",
       "[CAMERA] Startup check connecting to 10.0.0.2:554/stream1\n"
       "[CAMERA] Startup check failed for 10.0.0.2:554: camera capture from 10.0.0.2:554 failed: "
       "denied for rtsp://admin:xxxxx@10.0.0.2:554/stream1. Scale endpoints are unaffected.\n"},
      {good.c_str(), "out=1234",
       "[CAMERA] Startup check connecting to 10.0.0.2:554/stream1\n"
       "[CAMERA] Startup check ok: 10.0.0.2:554 returned 1234 bytes\n"},
  };
  ScopedEnv ffmpeg("FFMPEG_PATH", testing::helperProgram("stream_ffmpeg"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir tmp;
    if (c.json) tmp.write("camera.json", c.json);
    std::string path = (tmp.path() / "camera.json").string();
    ScopedEnv steps("VELMORA_STREAM_FFMPEG", c.script);
    LogCapture log;
    testing::runTask(runCameraCheck(path));
    std::string want = c.log;
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path);
    // Each entry starts with the date and time; compare what follows.
    std::string got;
    std::string text = log.text();
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      got += text.substr(start + 20, end + 1 - (start + 20));
      start = end + 1;
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace velmora
