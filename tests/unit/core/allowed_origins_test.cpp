// Reading ALLOWED_ORIGINS and matching a request's Origin against it: only
// origins as browsers send them, compared as browsers compare them.
#include <gtest/gtest.h>

#include "core/allowed_origins.hpp"

namespace velmora {
namespace {

TEST(AllowedOrigins, ListsThatRead) {
  const std::pair<std::string, std::string> cases[] = {
      // list -> the origins as browsers send them
      {"https://pos.example.com", "https://pos.example.com"},
      {"https://pos.example.com,http://10.0.0.5:3000",
       "https://pos.example.com, http://10.0.0.5:3000"},
      {" HTTPS://POS.Example.COM:443 ,\thttp://Scale-PC:80 ", "https://pos.example.com, http://scale-pc"},
      {"https://a:80,http://a:443,http://localhost:08080", "https://a:80, http://a:443, http://localhost:8080"},
      {"http://my_host.local:65535", "http://my_host.local:65535"},
      {"http://[0:0:0:0:0:0:0:1]:3000", "http://[::1]:3000"},
      {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]"},
      {"http://[::ffff:10.0.0.5]:443", "http://[::ffff:a00:5]:443"},
      {"*", "*"},
      {" * ", "*"},
  };
  for (const auto& [list, described] : cases) {
    auto [origins, err] = AllowedOrigins::parse(list);
    ASSERT_FALSE(err) << list << ": " << err.message();
    EXPECT_FALSE(origins.none()) << list;
    EXPECT_EQ(origins.describe(), described) << list;
  }
  for (const char* blank : {"", "  ", "\t"}) {
    auto [origins, err] = AllowedOrigins::parse(blank);
    EXPECT_FALSE(err);
    EXPECT_TRUE(origins.none());
    EXPECT_FALSE(origins.allows("https://pos.example.com"));
  }
}

TEST(AllowedOrigins, MalformedListsNameTheBadEntry) {
  const std::string notOrigin = " is not an origin (scheme://host[:port])";
  const std::pair<std::string, std::string> cases[] = {
      {"https://x/", "\"https://x/\"" + notOrigin},
      {"https://ok.example.com, bad/ ,worse", "\"bad/\"" + notOrigin},
      {"https://x/path", "\"https://x/path\"" + notOrigin},
      {"https://x?q=1", "\"https://x?q=1\"" + notOrigin},
      {"https://x#top", "\"https://x#top\"" + notOrigin},
      {"https://user@x", "\"https://user@x\"" + notOrigin},
      {"ftp://x", "\"ftp://x\"" + notOrigin},
      {"pos.example.com", "\"pos.example.com\"" + notOrigin},
      {"//pos.example.com", "\"//pos.example.com\"" + notOrigin},
      {"null", "\"null\"" + notOrigin},
      {"https://", "\"https://\"" + notOrigin},
      {"https://x:", "\"https://x:\"" + notOrigin},
      {"https://x:0", "\"https://x:0\"" + notOrigin},
      {"https://x:65536", "\"https://x:65536\"" + notOrigin},
      {"https://x:99999999999999999999", "\"https://x:99999999999999999999\"" + notOrigin},
      {"https://x:80:80", "\"https://x:80:80\"" + notOrigin},
      {"https://x:+80", "\"https://x:+80\"" + notOrigin},
      {"http://a..b", "\"http://a..b\"" + notOrigin},
      {"http://a.b.", "\"http://a.b.\"" + notOrigin},
      {"http://exa mple.com", "\"http://exa mple.com\"" + notOrigin},
      {"http://m\xC3\xBCnchen.de", "\"http://m\xC3\xBCnchen.de\"" + notOrigin},
      {"http://" + std::string(64, 'a') + ".com", "\"http://" + std::string(64, 'a') + ".com\"" + notOrigin},
      // Numbers that a browser reads as an IPv4 address, differently or not at all.
      {"http://010.0.0.5", "\"http://010.0.0.5\"" + notOrigin},
      {"http://10.0.0.256", "\"http://10.0.0.256\"" + notOrigin},
      {"http://10.0.0", "\"http://10.0.0\"" + notOrigin},
      {"http://3232235777", "\"http://3232235777\"" + notOrigin},
      {"http://[::1", "\"http://[::1\"" + notOrigin},
      {"http://[::1]x", "\"http://[::1]x\"" + notOrigin},
      {"http://[fe80::1%eth0]", "\"http://[fe80::1%eth0]\"" + notOrigin},
      {"http://[10.0.0.5]", "\"http://[10.0.0.5]\"" + notOrigin},
      // A control character is shown as an escape, never as it is.
      {"https://x\x1b[2J", "\"https://x\\x1b[2J\"" + notOrigin},
      {"https://a,,https://b",
       "empty entry (a doubled, leading or trailing comma) in \"https://a,,https://b\""},
      {"https://a,", "empty entry (a doubled, leading or trailing comma) in \"https://a,\""},
      {",https://a", "empty entry (a doubled, leading or trailing comma) in \",https://a\""},
      {"*,https://a", "\"*\" (any origin) cannot be combined with other entries"},
      {"https://a, *", "\"*\" (any origin) cannot be combined with other entries"},
      {"*,*", "\"*\" (any origin) cannot be combined with other entries"},
  };
  for (const auto& [list, message] : cases) {
    auto [origins, err] = AllowedOrigins::parse(list);
    ASSERT_TRUE(err) << list;
    EXPECT_EQ(err.message(), message);
    EXPECT_TRUE(origins.none()) << list;
  }
}

TEST(AllowedOrigins, RequestOriginsMatchAsBrowsersCompareThem) {
  auto [origins, err] = AllowedOrigins::parse(
      "https://pos.example.com, http://10.0.0.5:3000, http://[::1]:8000");
  ASSERT_FALSE(err);
  const std::pair<std::string, bool> cases[] = {
      {"https://pos.example.com", true},
      {"HTTPS://POS.EXAMPLE.COM", true},
      {"https://pos.example.com:443", true},
      {"http://10.0.0.5:3000", true},
      {"http://[::1]:8000", true},
      {"http://pos.example.com", false},
      {"https://pos.example.com:8443", false},
      {"https://evil.pos.example.com", false},
      {"https://pos.example.com.evil.example", false},
      {"https://pos.example.co", false},
      {"https://pos.example.com/", false},
      {"https://pos.example.com\r\nSet-Cookie: a=1", false},
      {"http://10.0.0.5", false},
      {"http://[::1]", false},
      {"null", false},
      {"", false},
  };
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(origins.allows(origin), allowed) << origin;
}

TEST(AllowedOrigins, StarAllowsEveryOrigin) {
  auto [origins, err] = AllowedOrigins::parse("*");
  ASSERT_FALSE(err);
  EXPECT_TRUE(origins.anyOrigin());
  for (const char* origin : {"https://pos.example.com", "null", "http://10.0.0.5:3000"})
    EXPECT_TRUE(origins.allows(origin)) << origin;
}

}  // namespace
}  // namespace velmora
