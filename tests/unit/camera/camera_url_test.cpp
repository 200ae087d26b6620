#include "camera/camera_url.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CameraUrl, EncodesLoginAndHostEachWithItsOwnSet) {
  struct Case {
    cameraConfig camera;
    const char* text;
  };
  const Case cases[] = {
      {{"192.168.1.20:554", "admin", "secret", "stream1"},
       "rtsp://admin:secret@192.168.1.20:554/stream1"},
      {{"10.0.0.2:8554", "ad:min", "p@ss:w rd|x/?#%", "stream2"},
       "rtsp://ad%3Amin:p%40ss%3Aw%20rd%7Cx%2F%3F%23%25@10.0.0.2:8554/stream2"},
      {{"cam:554", "a-b.c_d~e", "$&+,;=!*'()", "stream1"},
       "rtsp://a-b.c_d~e:$&+,;=%21%2A%27%28%29@cam:554/stream1"},
      {{"cam:554", "jos\xc3\xa9", "\xe2\x82\xac", "stream1"},
       "rtsp://jos%C3%A9:%E2%82%AC@cam:554/stream1"},
      {{"[fe80::1]:554", "u", "p", "stream1"}, "rtsp://u:p@[fe80::1]:554/stream1"},
      {{"h!$&'()*+,;=<>\"x\t%:1", "u", "p", "stream1"},
       "rtsp://u:p@h!$&'()*+,;=<>\"x%09%25:1/stream1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cameraUrl(c.camera), c.text);
  }
}

TEST(CameraUrl, RedactedTextHidesOnlyThePassword) {
  cameraConfig camera{"10.0.0.2:554", "ad:min", "p@ss", "stream1"};
  EXPECT_EQ(redactedCameraUrl(camera), "rtsp://ad%3Amin:xxxxx@10.0.0.2:554/stream1");
}

TEST(RedactCredentials, HidesThePasswordInEveryShapeFfmpegPrints) {
  cameraConfig camera{"10.0.0.2:554", "ad:min", "p@ss: w|d", "stream1"};
  struct Case {
    std::string msg;
    std::string want;
  };
  const Case cases[] = {
      {"[rtsp @ 0x1] method DESCRIBE failed: 401 Unauthorized\n" + cameraUrl(camera) +
           ": Server returned 401",
       "[rtsp @ 0x1] method DESCRIBE failed: 401 Unauthorized\n"
       "rtsp://ad%3Amin:xxxxx@10.0.0.2:554/stream1: Server returned 401"},
      {"login ad%3Amin:p%40ss%3A%20w%7Cd@10.0.0.2 refused", "login ad:min:xxxxx@10.0.0.2 refused"},
      {"typed ad:min:p@ss: w|d@ twice ad:min:p@ss: w|d@",
       "typed ad:min:xxxxx@ twice ad:min:xxxxx@"},
      {"nothing secret here", "nothing secret here"},
      // The password alone is not a shape that is looked for.
      {"pass p@ss: w|d", "pass p@ss: w|d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactCredentials(c.msg, camera), c.want);
  }
}

TEST(RedactCredentials, WithoutPasswordOnlyTheUrlIsReplaced) {
  cameraConfig camera{"cam:554", "admin", "", "stream1"};
  EXPECT_EQ(redactCredentials("open rtsp://admin:@cam:554/stream1 as admin:@", camera),
            "open rtsp://admin:xxxxx@cam:554/stream1 as admin:@");
}

}  // namespace
}  // namespace velmora
