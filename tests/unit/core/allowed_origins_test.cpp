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
      {" HTTPS://POS.Example.COM:443 ,\thttp://Scale-PC:80 ",
       "https://pos.example.com, http://scale-pc"},
      {"https://a:80,http://a:443,http://localhost:08080",
       "https://a:80, http://a:443, http://localhost:8080"},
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

// Entries that are not origins as browsers send them.
TEST(AllowedOrigins, MalformedEntriesAreNamed) {
  const std::string notOrigin = " is not an origin (scheme://host[:port])";
  const std::string entries[] = {
      "https://x/", "https://x/path", "https://x?q=1", "https://x#top", "https://user@x", "ftp://x",
      "pos.example.com", "//pos.example.com", "null", "https://", "https://x:", "https://x:0",
      "https://x:65536", "https://x:99999999999999999999", "https://x:80:80", "https://x:+80",
      "http://a..b", "http://a.b.", "http://exa mple.com", "http://m\xC3\xBCnchen.de",
      "http://" + std::string(64, 'a') + ".com",
      // Numbers that a browser reads as an IPv4 address, differently or not at all.
      "http://010.0.0.5", "http://10.0.0.256", "http://10.0.0", "http://3232235777", "http://[::1",
      "http://[::1]x", "http://[fe80::1%eth0]", "http://[10.0.0.5]"};
  for (const std::string& entry : entries) {
    auto [origins, err] = AllowedOrigins::parse("https://ok.example.com, " + entry + " ,worse");
    ASSERT_TRUE(err) << entry;
    EXPECT_EQ(err.message(), "\"" + entry + "\"" + notOrigin);
    EXPECT_TRUE(origins.none()) << entry;
  }
  // A control character is shown as an escape, never as it is.
  EXPECT_EQ(AllowedOrigins::parse("https://x\x1b[2J").err.message(),
            "\"https://x\\x1b[2J\"" + notOrigin);
}

TEST(AllowedOrigins, MalformedLists) {
  const std::pair<std::string, std::string> cases[] = {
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
  }
}

TEST(AllowedOrigins, RequestOriginsMatchAsBrowsersCompareThem) {
  auto [origins, err] =
      AllowedOrigins::parse("https://pos.example.com, http://10.0.0.5:3000, http://[::1]:8000");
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
