#include "camera/camera_gate.hpp"

#include <gtest/gtest.h>

#include "support/recording_writer.hpp"

namespace velmora {
namespace {

using testing::makeRequest;
using testing::RecordingWriter;

TEST(CameraGate, AnswersEveryMethodButGet) {
  struct Case {
    const char* method;
    bool passes;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", true, 0, ""},
      {"OPTIONS", false, 204, ""},
      {"HEAD", false, 405, "Use GET\n"},
      {"POST", false, 405, "Use GET\n"},
      {"get", false, 405, "Use GET\n"},
      {"options", false, 405, "Use GET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    RecordingWriter w;
    EXPECT_EQ(passCameraGate(w, makeRequest(c.method, "/camera/sample")), c.passes);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(w.header().get("Access-Control-Allow-Origin"), "*");
    bool preflight = std::string(c.method) == "OPTIONS";
    EXPECT_EQ(w.header().get("Access-Control-Allow-Methods"), preflight ? "GET, OPTIONS" : "");
    EXPECT_EQ(w.header().get("Access-Control-Allow-Private-Network"), preflight ? "true" : "");
    if (c.status == 405) {
      EXPECT_EQ(w.sentHeaders.get("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

}  // namespace
}  // namespace velmora
