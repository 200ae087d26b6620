#include <gtest/gtest.h>

#include "camera/stream/stream_end.hpp"

namespace velmora {
namespace {

TEST(DropCutLogin, RemovesAPasswordThatTheCutLeftUnfinished) {
  const cameraConfig camera{"10.0.0.5:554", "admin", "p@ss", "stream1"};
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"inside the URL", "failed: rtsp://admin:p%40", "failed: "},
      {"inside the encoded login", "as admin:p%4", "as "},
      {"inside the login as typed", "as admin:p@s", "as "},
      {"the whole password, the @ cut off", "as admin:p@ss", "as "},
      {"before the password", "failed: rtsp://admin:", "failed: rtsp://admin:"},
      {"a whole URL stays for redaction", "rtsp://admin:p%40ss@10.0.0.5:554/stream1",
       "rtsp://admin:p%40ss@10.0.0.5:554/stream1"},
      {"unrelated text", "connection refused", "connection refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dropCutLogin(c.text, camera), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace velmora
