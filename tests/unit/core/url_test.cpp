#include <gtest/gtest.h>

#include "base/error.hpp"
#include "core/http.hpp"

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

TEST(Error, WrapKeepsIdentityAndCapture) {
  const Error sentinel("camera.json not found");
  Error wrapped = Error::wrap("loading: ", sentinel);
  EXPECT_EQ(wrapped.message(), "loading: camera.json not found");
  EXPECT_TRUE(wrapped.is(sentinel));
  EXPECT_FALSE(Error("camera.json not found").is(sentinel));

  Error cap = Error::wrap("x: ", Error::capture(504, "camera timed out"));
  ASSERT_TRUE(cap.asCapture());
  EXPECT_EQ(cap.asCapture()->status, 504);
  EXPECT_EQ(cap.asCapture()->msg, "camera timed out");
  EXPECT_FALSE(Error("plain").asCapture());
  EXPECT_FALSE(Error());
}
