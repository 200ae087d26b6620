#include <gtest/gtest.h>

#include "core/url.hpp"

using namespace velmora;

TEST(ParseQuery, DecodesFormPairs) {
  bool ok = true;
  QueryValues q = parseQuery("a=1&b=x+y%21&a=2&c&=v&bad=%zz&semi=1;2&&d=", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(q["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(q["b"], (std::vector<std::string>{"x y!"}));
  EXPECT_EQ(q["c"], (std::vector<std::string>{""}));
  EXPECT_EQ(q[""], (std::vector<std::string>{"v"}));
  EXPECT_EQ(q["d"], (std::vector<std::string>{""}));
  EXPECT_EQ(q.count("bad"), 0u);
  EXPECT_EQ(q.count("semi"), 0u);
}

TEST(UnescapeUrl, MalformedEscapes) {
  std::string out;
  for (const char* bad : {"%", "%4", "%zz", "a%g1"})
    EXPECT_FALSE(unescapeUrl(bad, true, out)) << bad;
  ASSERT_TRUE(unescapeUrl("a+b%2B", false, out));
  EXPECT_EQ(out, "a+b+");
}

TEST(PercentEncode, KeepsUnreservedAndTheGivenSet) {
  struct Case {
    std::string text, keep;
    HexCase hexCase;
    std::string want;
  };
  const Case cases[] = {
      {"aZ09-._~", "", HexCase::upper, "aZ09-._~"},
      {"a b/c?d", "", HexCase::upper, "a%20b%2Fc%3Fd"},
      {"a b/c?d", "/?", HexCase::upper, "a%20b/c?d"},
      {"enc:x", "", HexCase::lower, "enc%3ax"},
      {"jos\xc3\xa9", "\xc3", HexCase::upper, "jos%C3%A9"},  // only ASCII is ever kept
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncode(c.text, c.keep, c.hexCase), c.want) << c.text;
}
