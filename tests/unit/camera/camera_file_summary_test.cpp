#include "camera/camera_file_summary.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using State = CameraFileSummary::State;

TEST(CameraFileSummary, StateAddressAndErrorsWithoutTheLogin) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    State state;
    const char* host;
    const char* stream;
    const char* error;
  };
  const Case cases[] = {
      {"absent", nullptr, State::absent, "", "", ""},
      {"valid", R"({"host":"10.0.0.9","user":"admin","pass":"secret"})", State::valid,
       "10.0.0.9:554", "stream1", ""},
      {"valid stream2", R"({"host":"10.0.0.9:8554","user":"a","pass":"b","stream":"stream2"})",
       State::valid, "10.0.0.9:8554", "stream2", ""},
      {"not JSON", R"({"host":"10.0.0.9",})", State::invalid, "", "",
       "camera.json: invalid JSON at byte 19: syntax error"},
      {"no password", R"({"host":"10.0.0.9","user":"admin"})", State::invalid, "", "",
       "camera.json: user and pass are required"},
      {"login in the host", R"({"host":" admin:secret@10.0.0.9","user":"admin","pass":"x"})",
       State::invalid, "", "", "camera.json: host must be ip[:port], got \"xxxxx@10.0.0.9\""},
      {"quoted login in the host", R"({"host":"ad\"min:se\\cret@10.0.0.9"})", State::invalid,
       "", "", "camera.json: host must be ip[:port], got \"xxxxx@10.0.0.9\""},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::string path = (dir.path() / "camera.json").string();
    if (c.file) std::ofstream(path, std::ios::binary) << c.file;
    CameraFileSummary summary = summarizeCameraFile(path);
    EXPECT_EQ(summary.state, c.state) << c.name;
    EXPECT_EQ(summary.host, c.host) << c.name;
    EXPECT_EQ(summary.stream, c.stream) << c.name;
    EXPECT_EQ(summary.error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace velmora
