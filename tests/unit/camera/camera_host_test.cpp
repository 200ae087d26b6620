// cameraHost: the one check of a camera address, wherever it comes from.
#include <gtest/gtest.h>

#include "base/host_port.hpp"
#include "camera/camera_host.hpp"

namespace velmora {
namespace {

TEST(CameraHost, NormalisesOrRefuses) {
  struct Case {
    std::string raw;
    std::string want;  // normalised address, or the error message
    bool ok;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20:554", true},
      {" 192.168.1.20:8554 ", "192.168.1.20:8554", true},
      {"\t192.168.1.20\r\n", "192.168.1.20:554", true},
      {"camera.local", "camera.local:554", true},
      {"fe80::1", "[fe80::1]:554", true},
      {"[fe80::1]:8554", "[fe80::1]:8554", true},
      {"192.168.1.20:", "192.168.1.20:", true},            // port not required
      {"cam:rtsp", "cam:rtsp", true},                      // nor a number
      {"192.168.1.20\t:554", "192.168.1.20\t:554", true},  // only blanks are refused inside
      {"", "host is required, e.g. 192.168.101.154:554", false},
      {" \u3000\t", "host is required, e.g. 192.168.101.154:554", false},
      {"[fe80::1]", "host must be ip[:port], got \"[fe80::1]\"", false},
      {" [fe80::1] ", "host must be ip[:port], got \" [fe80::1] \"", false},  // raw text quoted
      {"rtsp://192.168.1.20:554/stream1",
       "host must be ip[:port], got \"rtsp://192.168.1.20:554/stream1\"", false},
      {" admin@192.168.1.20 ", "host must be ip[:port], got \"admin@192.168.1.20\"",
       false},  // trimmed text quoted
      {"192.168.1.20?x", "host must be ip[:port], got \"192.168.1.20?x\"", false},
      {"192.168.1.20#x", "host must be ip[:port], got \"192.168.1.20#x\"", false},
      {"192.168 .1.20", "host must be ip[:port], got \"192.168 .1.20\"", false},
      {"192.168.1.20]", "host must be ip[:port], got \"192.168.1.20]\"", false},
      {"[192.168.1.20", "host must be ip[:port], got \"[192.168.1.20\"", false},
      {"[fe80::1]:554]", "host must be ip[:port], got \"[fe80::1]:554]\"", false},
      {"[[fe80::1]]:554", "host must be ip[:port], got \"[[fe80::1]]:554\"", false},
      {"[a]b:554", "host must be ip[:port], got \"[a]b:554\"", false},
      {"cam\"era\\", "cam\"era\\:554", true},
      {"ca\x01m]", "host must be ip[:port], got \"ca\\x01m]\"", false},
  };
  for (const auto& c : cases) {
    auto [host, err] = cameraHost(c.raw);
    if (c.ok) {
      EXPECT_FALSE(err) << c.raw << ": " << err.message();
      EXPECT_EQ(host, c.want) << c.raw;
    } else {
      EXPECT_EQ(err.message(), c.want) << c.raw;
    }
  }
}

TEST(SplitHostPort, GivesHostWithoutBracketsAndThePort) {
  HostPort parts;
  ASSERT_TRUE(splitHostPort("[::1]:8080", &parts));
  EXPECT_EQ(parts.host, "::1");
  EXPECT_EQ(parts.port, "8080");
  ASSERT_TRUE(splitHostPort("example:", &parts));
  EXPECT_EQ(parts.host, "example");
  EXPECT_EQ(parts.port, "");
  EXPECT_FALSE(splitHostPort("a:b:c"));
  EXPECT_FALSE(splitHostPort("example"));
}

}  // namespace
}  // namespace velmora
