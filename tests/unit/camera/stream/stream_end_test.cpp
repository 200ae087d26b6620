// How a stream's end is explained: the kept start of ffmpeg's error output,
// and a login the cut left unfinished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/stream/stream_end.hpp"

namespace velmora {
namespace {

TEST(BoundedOutput, KeepsOnlyTheFirst8192BytesAndAlwaysReportsTheWholeWrite) {
  struct Case {
    const char* name;
    std::vector<std::size_t> writes;
    std::size_t kept;
  };
  const Case cases[] = {
      {"small writes stay whole", {10, 20}, 30},
      {"exactly the limit", {8192}, 8192},
      {"one write over the limit is cut", {9000}, 8192},
      {"the write that crosses the limit is cut", {8000, 500}, 8192},
      {"writes after the limit are dropped", {8192, 1, 100}, 8192},
  };
  for (const Case& c : cases) {
    boundedOutput out;
    std::string all;
    char next = 'a';
    for (std::size_t size : c.writes) {
      std::string chunk(size, next++);
      EXPECT_EQ(out.write(chunk), size) << c.name;
      all += chunk;
    }
    EXPECT_EQ(out.text(), all.substr(0, c.kept)) << c.name;
  }
}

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
