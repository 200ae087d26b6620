// The service address in front of a camera code: typed, or detected.
#include <gtest/gtest.h>

#include "code_page/service_address.hpp"
#include "support/recording_writer.hpp"

namespace velmora {
namespace {

TEST(IsLoopbackHost, KnowsThisMachinesLoopbackOnly) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.255.3.9", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::ffff:127.0.0.1", true},
      {"localhost.", false},
      {"192.168.1.5", false},
      {"128.0.0.1", false},
      {"127.0.0.01", false},
      {"127.0.0", false},
      {"127.0.0.1.", false},
      {"::ffff:10.0.0.1", false},
      {"::2", false},
      {"::1%lo", false},
      {"my-pc", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(NormalizeServiceAddress, AddsPort8080OrRefuses) {
  struct Case {
    const char* typed;
    std::string want;  // the address, or the error message
    bool ok;
  } cases[] = {
      {"10.0.0.5", "10.0.0.5:8080", true},
      {"10.0.0.5:9090", "10.0.0.5:9090", true},
      {"weigh-pc.local", "weigh-pc.local:8080", true},
      {"fe80::5", "[fe80::5]:8080", true},
      {"[fe80::5]:8080", "[fe80::5]:8080", true},
      {"10.0.0.5:", "10.0.0.5:", true},
      {"http://10.0.0.5", "Velmora address must be ip[:port], got \"http://10.0.0.5\"", false},
      {"10.0.0.5/camera", "Velmora address must be ip[:port], got \"10.0.0.5/camera\"", false},
      {"me@10.0.0.5", "Velmora address must be ip[:port], got \"me@10.0.0.5\"", false},
      {"10.0.0.5|x", "Velmora address must be ip[:port], got \"10.0.0.5|x\"", false},
      {"10.0.0.5?a", "Velmora address must be ip[:port], got \"10.0.0.5?a\"", false},
      {"10.0.0.5#a", "Velmora address must be ip[:port], got \"10.0.0.5#a\"", false},
      {"10.0.0 .5", "Velmora address must be ip[:port], got \"10.0.0 .5\"", false},
      {"[fe80::5]", "Velmora address must be ip[:port]", false},
      {"10.0.0.5]", "Velmora address must be ip[:port]", false},
  };
  for (const auto& c : cases) {
    auto [address, err] = normalizeServiceAddress(c.typed);
    if (c.ok) {
      EXPECT_FALSE(err) << c.typed << ": " << err.message();
      EXPECT_EQ(address, c.want) << c.typed;
    } else {
      EXPECT_EQ(err.message(), c.want) << c.typed;
    }
  }
}

// Only loopback camera addresses here: the socket must not point anywhere
// else from a unit test. Other networks are covered by the integration tests,
// which run in a network namespace of their own.
TEST(DetectServiceAddress, PrefersTheAddressTheBrowserUsed) {
  struct Case {
    const char* hostHeader;
    const char* camera;
    const char* want;
  } cases[] = {
      {"192.168.1.5:8080", "127.0.0.1:554", "192.168.1.5:8080"},
      {"weigh-pc:8080", "127.0.0.1:554", "weigh-pc:8080"},
      {"[fe80::5]:8080", "127.0.0.1:554", "[fe80::5]:8080"},
      {"localhost:8080", "127.0.0.1:554", "localhost:8080"},
      {"127.0.0.1:8080", "[::1]:554", "localhost:8080"},
      {"[::1]:8080", "127.0.0.1:554", "localhost:8080"},
      {"192.168.1.5", "127.0.0.1:554", "localhost:8080"},  // no port: not used
      {"", "127.0.0.1:554", "localhost:8080"},
  };
  for (const auto& c : cases) {
    Request r = testing::makeRequest("POST", "/camera/encrypt");
    if (*c.hostHeader) r.headers.set("Host", c.hostHeader);
    EXPECT_EQ(detectServiceAddress(r, c.camera), c.want) << c.hostHeader;
  }
}

}  // namespace
}  // namespace velmora
